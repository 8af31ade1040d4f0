"""levelize_supply_chain: network levels and consuming links of one scenario, read back
through PySKU."""

import pytest

import supply


def build(scenario, operations):
    """Builds operations given as (name, consumed SKUs, produced SKU or None, process or None).

    One consumed SKU makes a single consume flow, several a bill of material. SKU names are
    product ids at location "L"; steps join their process in table order."""
    skus = {}

    def sku(product):
        if product not in skus:
            skus[product] = supply.PySKU.create(product, "L", scenario)
        return skus[product]

    processes = {}
    for name, consumes, produces, process in operations:
        op = supply.PyOperation(name, 0, 1, 1, scenario)
        if len(consumes) == 1:
            op.add_consume_flow(sku(consumes[0]), 1.0)
        for component in consumes if len(consumes) > 1 else []:
            op.add_bom_component(sku(component), 1.0)
        if produces is not None:
            op.add_produce_flow(sku(produces), 1.0)
        if process is not None:
            if process not in processes:
                processes[process] = supply.PyMultiStepProcess(process, 0, 1, 1, scenario)
            processes[process].add_step(op)
    for handle in skus.values():
        handle.process_sources()
    return skus


def levels(scenario):
    return {s.name.removesuffix("@L"): s.level for s in supply.get_all_skus(scenario)}


NETWORKS = {
    "chain": (
        [("Make", ["RM"], "FG", None)],
        {"FG": 1, "RM": 2},
    ),
    "bill_of_material": (
        [("Assemble", ["Disk", "CPU"], "Laptop", None)],
        {"Laptop": 1, "Disk": 2, "CPU": 2},
    ),
    "diamond": (
        [
            ("Assemble", ["SubA", "SubB"], "FG", None),
            ("MakeA", ["RM"], "SubA", None),
            ("MakeMid", ["RM"], "Mid", None),
            ("MakeB", ["Mid"], "SubB", None),
        ],
        {"FG": 1, "SubA": 2, "SubB": 2, "Mid": 3, "RM": 4},
    ),
    "consumers_at_levels_two_and_four": (
        [
            ("ToX", ["C"], "X2", None),
            ("ShipX", ["X2"], "FG1", None),
            ("ToY", ["C"], "Y4", None),
            ("Y4to3", ["Y4"], "Y3", None),
            ("Y3to2", ["Y3"], "Y2", None),
            ("ShipY", ["Y2"], "FG2", None),
        ],
        {"C": 5, "X2": 2, "FG1": 1, "Y4": 4, "Y3": 3, "Y2": 2, "FG2": 1},
    ),
    "alternate_sources": (
        [
            ("Move1", ["Plant1"], "DC", None),
            ("Move2", ["Plant2"], "DC", None),
            ("Make1", ["Disk1"], "Plant1", None),
            ("Make2", ["Disk2"], "Plant2", None),
        ],
        {"DC": 1, "Plant1": 2, "Plant2": 2, "Disk1": 3, "Disk2": 3},
    ),
    "consumer_without_output": (
        [("Scrap", ["RM"], None, None), ("Refine", ["Ore"], "RM", None)],
        {"RM": 0, "Ore": 0},
    ),
    "multi_step_steps_make_the_final_product": (
        [
            ("Cut", ["RM"], "Blank", "Process"),
            ("Press", ["Blank"], "Part", "Process"),
            ("Ship", ["Part"], "FG", None),
        ],
        {"RM": 3, "Blank": 3, "Part": 2, "FG": 1},
    ),
    "cycle_climbs_to_the_cap": (
        [("AtoB", ["A"], "B", None), ("BtoA", ["B"], "A", None), ("Ship", ["B"], "FG", None)],
        {"A": 19, "B": 20, "FG": 1},
    ),
    "chain_past_the_cap": (
        [(f"Make{k}", [f"S{k}"], f"S{k - 1}", None) for k in range(1, 22)],
        {**{f"S{k}": k + 1 for k in range(20)}, "S20": 0, "S21": 0},
    ),
}


@pytest.mark.parametrize("operations, expected", NETWORKS.values(), ids=NETWORKS.keys())
def test_levels_of_networks(scenario, operations, expected, capfd):
    build(scenario, operations)
    assert supply.levelize_supply_chain(scenario) is None
    assert levels(scenario) == expected
    # Recomputed from scratch: a second call agrees.
    supply.levelize_supply_chain(scenario_id=scenario)
    assert levels(scenario) == expected
    assert capfd.readouterr().out == ""


def test_consuming_links_appear_only_after_levelling(scenario):
    skus = build(
        scenario,
        [("Assemble", ["Disk", "CPU"], "Laptop", None), ("Recycle", ["Disk"], None, None)],
    )
    assert skus["Disk"].consuming_operations == []
    for _ in range(2):
        supply.levelize_supply_chain(scenario)
        assert sorted(op.name for op in skus["Disk"].consuming_operations) == [
            "Assemble",
            "Recycle",
        ]
        assert [op.name for op in skus["CPU"].consuming_operations] == ["Assemble"]
        assert skus["Laptop"].consuming_operations == []


def test_levelling_again_takes_in_a_new_consumer(scenario):
    skus = build(scenario, [("Make", ["RM"], "FG", None)])
    supply.levelize_supply_chain(scenario)
    assert levels(scenario) == {"FG": 1, "RM": 2}
    build(scenario, [("Pack", ["FG"], "Box", None)])
    assert levels(scenario) == {"FG": 1, "RM": 2, "Box": 0}
    supply.levelize_supply_chain(scenario)
    assert levels(scenario) == {"FG": 2, "RM": 3, "Box": 1}
    assert [op.name for op in skus["FG"].consuming_operations] == ["Pack"]


def test_self_consuming_operation_ends_at_the_pass_limit(scenario, capfd):
    build(scenario, [("Rework", ["X"], "X", None), ("Ship", ["X"], "FG", None)])
    supply.levelize_supply_chain(scenario)
    assert capfd.readouterr().out == "Reached Max Counter: 100001\n"
    assert levels(scenario) == {"X": 2, "FG": 1}


def test_only_the_given_scenario_is_levelled(scenario):
    other = scenario + "-other"
    build(scenario, [("Make", ["RM"], "FG", None)])
    other_skus = build(other, [("Make", ["RM"], "FG", None)])
    supply.levelize_supply_chain(scenario)
    assert levels(scenario) == {"FG": 1, "RM": 2}
    assert levels(other) == {"FG": 0, "RM": 0}
    assert other_skus["RM"].consuming_operations == []


@pytest.mark.parametrize("scenario_id", ["never-used-scenario", ""])
def test_scenario_without_skus_does_nothing(scenario, scenario_id, capfd):
    build(scenario, [("Make", ["RM"], "FG", None)])
    assert supply.levelize_supply_chain(scenario_id) is None
    assert levels(scenario) == {"FG": 0, "RM": 0}
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "args, kwargs",
    [((5,), {}), ((b"Base",), {}), ((), {"scenario_id": 1.0}), (("a", "b"), {}), ((), {"scenario": "a"})],
)
def test_bad_arguments_raise_type_error(args, kwargs):
    with pytest.raises(TypeError):
        supply.levelize_supply_chain(*args, **kwargs)


def test_documentation():
    assert supply.levelize_supply_chain.__text_signature__ == "(scenario_id=None)"
    assert supply.levelize_supply_chain.__doc__ == (
        "Levelize supply chain SKUs to determine their hierarchy level"
    )


# "Base" is shared by the whole test process and a logger installs once per process, so the
# default scenario and the log line are checked in a child interpreter.
def test_default_scenario_is_base_and_the_call_is_logged(python_child):
    result = python_child(
        """
        import sys
        import supply

        rm, fg = supply.PySKU("RM@L"), supply.PySKU("FG@L")
        make = supply.PyOperation("Make", 0, 1, 1)
        make.add_consume_flow(rm, 1.0)
        make.add_produce_flow(fg, 1.0)
        supply.levelize_supply_chain()
        print("quiet", rm.level, fg.level, flush=True)

        supply.set_log_level("info")
        for call in (lambda: supply.levelize_supply_chain(),
                     lambda: supply.levelize_supply_chain(None),
                     lambda: supply.levelize_supply_chain("Base"),
                     lambda: supply.levelize_supply_chain("elsewhere")):
            call()
            print("levels", rm.level, fg.level, flush=True)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "quiet 2 1\n"
        "Now Levelizing supply chain for scenario: Base\n"
        "levels 2 1\n"
        "Now Levelizing supply chain for scenario: Base\n"
        "levels 2 1\n"
        "Now Levelizing supply chain for scenario: Base\n"
        "levels 2 1\n"
        "Now Levelizing supply chain for scenario: elsewhere\n"
        "levels 2 1\n"
    )
