"""Daily SKU measures from Python: rows of a planned network, errors, and the multi-SKU form."""

import pytest

import supply

from model_test_support import assert_signature_and_summary

KEYS = {"date", "total_consumption", "dependent_demand", "unconstrained_demand",
        "independent_constrained_demand", "total_production"}


def row(date, consumption=0.0, unconstrained=0.0, constrained=0.0, production=0.0):
    return {"date": date, "total_consumption": consumption, "dependent_demand": consumption,
            "unconstrained_demand": unconstrained,
            "independent_constrained_demand": constrained, "total_production": production}


def planned_network(scenario):
    """FG@Plant assembled (2 days) from C1@Plant; 20 FG in stock; a demand of 50 on 01-10."""
    fg = supply.PySKU.create("FG", "Plant", scenario)
    c1 = supply.PySKU.create("C1", "Plant", scenario)
    assemble = supply.PyOperation("Assemble", 2, 1, 1, scenario)
    assemble.add_produce_flow(fg, 1.0)
    assemble.add_consume_flow(c1, 1.0)
    fg.process_sources()
    c1.add_on_hand("2024-01-01", 100)
    fg.add_on_hand("2024-01-01", 20)
    supply.levelize_supply_chain(scenario)
    demand = supply.PyDemand("D1", 50, "2024-01-10", 30, fg, scenario)
    supply.PyDemandPlanner().plan_demand_list([demand], 0)
    return fg, c1


@pytest.mark.parametrize(
    "name, start, expected",
    [
        ("FG@Plant", "2024-01-01", [row("2024-01-10", unconstrained=50.0, constrained=50.0,
                                        production=30.0)]),
        ("FG@Plant", "2024-01-10", [row("2024-01-10", unconstrained=50.0, constrained=50.0,
                                        production=30.0)]),
        ("FG@Plant", "2024-01-11", []),
        ("C1@Plant", "2024-01-01", [row("2024-01-08", consumption=30.0)]),
    ],
)
def test_rows_of_a_planned_network(scenario, name, start, expected):
    planned_network(scenario)
    rows = supply.get_sku_daily_measures(name, start, scenario)
    assert rows == expected
    for r in rows:
        assert set(r) == KEYS
        assert all(type(r[k]) is float for k in KEYS - {"date"})


def test_scenario_defaults_to_base_and_idle_sku_is_empty(scenario):
    name = f"Idle-{scenario}@Nowhere"
    supply.PySKU.create(f"Idle-{scenario}", "Nowhere")
    assert supply.get_sku_daily_measures(name, "2024-01-01") == []
    assert supply.get_sku_daily_measures(name, "2024-01-01", None) == []
    with pytest.raises(ValueError) as error:
        supply.get_sku_daily_measures(name, "2024-01-01", scenario)
    assert str(error.value) == f"SKU '{name}' not found in scenario '{scenario}'"


@pytest.mark.parametrize("start", ["2024-13-01", "01/15/2024", "2024-01-15T00", ""])
@pytest.mark.parametrize("registered", [True, False])
def test_bad_start_date_is_checked_before_the_sku(scenario, start, registered):
    if registered:
        supply.PySKU.create("P", "L", scenario)
    with pytest.raises(ValueError) as error:
        supply.get_sku_daily_measures("P@L" if registered else "Nope@L", start, scenario)
    assert str(error.value).startswith("Invalid start_date format: ")
    assert len(str(error.value)) > len("Invalid start_date format: ")


def test_several_skus(capfd, scenario):
    planned_network(scenario)
    capfd.readouterr()
    result = supply.get_multiple_sku_daily_measures(
        ("FG@Plant", "Missing@Plant", "FG@Plant"), "2024-01-01", scenario)
    assert result == {
        "FG@Plant": supply.get_sku_daily_measures("FG@Plant", "2024-01-01", scenario),
        "Missing@Plant": [],
    }
    assert capfd.readouterr().err == (
        "Error getting measures for SKU 'Missing@Plant': "
        f"SKU 'Missing@Plant' not found in scenario '{scenario}'\n")


def test_several_skus_with_a_bad_date_or_no_names(capfd, scenario):
    planned_network(scenario)
    capfd.readouterr()
    assert supply.get_multiple_sku_daily_measures([], "2024-01-01", scenario) == {}
    assert supply.get_multiple_sku_daily_measures(["FG@Plant", "C1@Plant"], "bad",
                                                  scenario) == {"FG@Plant": [], "C1@Plant": []}
    err = capfd.readouterr().err.splitlines()
    assert sorted(line.split(":")[0] for line in err) == [
        "Error getting measures for SKU 'C1@Plant'", "Error getting measures for SKU 'FG@Plant'"]
    assert all("': Invalid start_date format: " in line for line in err)


@pytest.mark.parametrize(
    "function, args",
    [
        (supply.get_sku_daily_measures, ("A@B",)),
        (supply.get_sku_daily_measures, (1, "2024-01-01")),
        (supply.get_sku_daily_measures, ("A@B", "2024-01-01", 3)),
        (supply.get_multiple_sku_daily_measures, ("A@B", "2024-01-01")),
        (supply.get_multiple_sku_daily_measures, (["A@B", 1], "2024-01-01")),
        (supply.get_multiple_sku_daily_measures, (None, "2024-01-01")),
        (supply.get_multiple_sku_daily_measures, (["A@B"], None)),
    ],
)
def test_argument_errors(function, args):
    with pytest.raises(TypeError):
        function(*args)


def test_signatures_and_positions():
    assert_signature_and_summary(
        supply.get_sku_daily_measures, "(sku_name, start_date, scenario_id=None)",
        "Get daily measures for a SKU on a date-wise basis")
    assert_signature_and_summary(
        supply.get_multiple_sku_daily_measures, "(sku_names, start_date, scenario_id=None)",
        "Get daily measures for multiple SKUs on a date-wise basis")
    names = [n for n in vars(supply) if callable(getattr(supply, n)) and not n.startswith("Py")]
    start = names.index("merge_supply_chain_scenarios")
    assert names[start + 1:start + 3] == ["get_sku_daily_measures",
                                          "get_multiple_sku_daily_measures"]
