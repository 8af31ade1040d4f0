"""The module object and the conventions every class and function follows."""

import sys

import pytest

import supply

EXPORTED_CLASSES = [
    "PySKU", "PyLocation", "PyOperation", "PyOperationPlan", "PyDemand", "PyDemandPlan",
    "PyResource", "PyDemandPlanner", "PyMultiStepProcess", "PyAlternateOperation",
    "PySimulation", "PyScenario", "PyProduct", "PyLandedCostRow",
]

# The fixed order of the 25 module functions.
FUNCTION_ORDER = [
    "reset_network", "get_all_products", "get_all_locations", "get_all_skus",
    "get_all_operations", "get_all_multi_step_processes", "get_all_resources",
    "get_all_demands", "get_all_periods", "get_period", "clear_periods", "set_periods",
    "start_web_service", "levelize_supply_chain", "set_log_level", "get_products_at_location",
    "get_locations_for_product", "create_scaled_laptop_supply_chain", "get_all_scenarios",
    "merge_supply_chain_scenarios", "get_sku_daily_measures", "get_multiple_sku_daily_measures",
    "calculate_landed_costs", "calculate_landed_costs_bulk",
    "calculate_landed_costs_for_product_location",
]


def public_names():
    return [name for name in vars(supply) if not name.startswith("__")]


def test_classes_then_functions_in_fixed_order():
    names = public_names()
    assert names[: len(EXPORTED_CLASSES)] == EXPORTED_CLASSES
    assert names[len(EXPORTED_CLASSES):] == FUNCTION_ORDER


def test_module_doc_is_empty_and_metrics_class_is_not_exported():
    assert supply.__doc__ == ""
    assert not hasattr(supply, "PySimulationMetrics")


def test_reimport_returns_the_same_module_object():
    first = sys.modules.pop("supply")
    import supply as again

    assert again is first
    assert again.PyProduct is first.PyProduct


@pytest.mark.parametrize("name", EXPORTED_CLASSES)
def test_classes_are_final_builtins_without_instance_dict(name):
    cls = getattr(supply, name)
    assert cls.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", ["PyOperationPlan", "PyDemandPlan", "PyLandedCostRow"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError) as error:
        getattr(supply, name)()
    assert error.value.args == ("No constructor defined",)


def test_functions_are_builtins_bound_to_the_module_with_text_signatures():
    function = supply.get_all_products
    assert function.__self__ is supply
    assert function.__text_signature__ == "(scenario_id=None)"
    assert function.__doc__ == "Get all products in a specific scenario"
    assert supply.set_log_level.__text_signature__ == "(level)"


@pytest.mark.parametrize(
    "call, exception",
    [
        (lambda: supply.get_all_products(1), TypeError),  # wrong type, named argument
        (lambda: supply.get_all_products(b"Base"), TypeError),  # bytes are not text
        (lambda: supply.get_all_products("a", "b"), TypeError),  # surplus positional
        (lambda: supply.get_all_products(scenario="x"), TypeError),  # unknown keyword
        (lambda: supply.set_log_level(), TypeError),  # missing required
        (lambda: supply.PyProduct("P", "Base", id="P"), TypeError),  # surplus positional
        (lambda: supply.PyProduct("P", id="P"), TypeError),  # given twice
        (lambda: supply.PyLocation("L", None), TypeError),  # None is not a location type
        (lambda: supply.PyLocation("L", "customer"), ValueError),  # case-sensitive kinds
    ],
)
def test_argument_errors(call, exception):
    with pytest.raises(exception):
        call()


def test_type_error_names_the_argument():
    with pytest.raises(TypeError, match="scenario_id"):
        supply.get_all_products(scenario_id=3)


def test_default_scenario_is_base(scenario):
    supply.PyProduct("DefaultScenarioProduct")
    assert "DefaultScenarioProduct" in supply.get_all_products()
    assert "DefaultScenarioProduct" in supply.get_all_products(None)
    assert "DefaultScenarioProduct" in supply.get_all_products("Base")
    assert "DefaultScenarioProduct" not in supply.get_all_products(scenario)


def test_empty_scenario_id_is_a_scenario_of_its_own():
    supply.PyProduct("EmptyScenarioProduct", "")
    assert "EmptyScenarioProduct" in supply.get_all_products("")
    assert "EmptyScenarioProduct" not in supply.get_all_products()


def test_fatal_error_is_not_an_exception():
    with pytest.raises(BaseException) as error:
        try:
            supply.PyProduct("")
        except Exception:  # must not catch it
            pytest.fail("the fatal error was caught as an Exception")
    assert not isinstance(error.value, Exception)
    assert type(error.value).__bases__ == (BaseException,)
    assert error.value.args == ("Product ID cannot be empty",)
    assert type(error.value).__name__ not in vars(supply)


def test_fatal_error_text_goes_to_stderr(python_child):
    result = python_child(
        """
        import supply
        try:
            supply.PyLocation("")
        except BaseException as error:
            print(type(error).__name__, error.args)
        """
    )
    assert result.returncode == 0
    assert "Location ID cannot be empty" in result.stderr
    assert "('Location ID cannot be empty',)" in result.stdout


def test_results_are_new_objects_each_time(scenario):
    first = supply.PyProduct("Twice", scenario)
    second = supply.PyProduct("Twice", scenario)
    assert first is not second
    assert first != second
    assert first.id == second.id


def test_objects_take_no_new_attributes():
    product = supply.PyProduct("NoDict")
    with pytest.raises(AttributeError):
        product.colour = "red"
    with pytest.raises(AttributeError):
        product.id = "other"  # read-only


def test_new_and_type_call_paths_construct_too(scenario):
    made = supply.PyProduct.__new__(supply.PyProduct, "ViaNew", scenario)
    assert made.id == "ViaNew"
    assert type.__call__(supply.PyProduct, "ViaCall", scenario).id == "ViaCall"
    assert sorted(supply.get_all_products(scenario)) == ["ViaCall", "ViaNew"]
