"""The period functions: setting, listing, looking up and clearing the one table of planning
periods that every scenario shares."""

from collections import OrderedDict

import pytest

import supply


def period(period_id, start, end):
    return {"period_id": period_id, "start_date": start, "end_date": end}


def listed():
    return supply.get_all_periods()


@pytest.fixture(autouse=True)
def empty_table():
    """The table belongs to the process: each test starts and ends with it empty."""
    supply.clear_periods()
    yield
    supply.clear_periods()


def set_base_table():
    supply.set_periods({"BASE": {"start_date": "2020-01-01", "end_date": "2020-12-31"}})
    return [period("BASE", "2020-01-01", "2020-12-31")]


# ---- setting and listing ----


def test_empty_table_lists_nothing_and_finds_nothing():
    assert listed() == []
    assert supply.get_period("P1") is None


def test_periods_come_back_in_start_date_order():
    result = supply.set_periods({
        "Mar": {"start_date": "2024-03-01", "end_date": "2024-03-31"},
        "Feb": {"start_date": "2024-02-01", "end_date": "2024-02-29"},
        "Jan": {"start_date": "2024-01-01", "end_date": "2024-01-31"},
    })
    assert result is None
    assert listed() == [
        period("Jan", "2024-01-01", "2024-01-31"),
        period("Feb", "2024-02-01", "2024-02-29"),
        period("Mar", "2024-03-01", "2024-03-31"),
    ]


def test_equal_start_dates_keep_the_order_given():
    supply.set_periods({
        "later": {"start_date": "2024-05-01", "end_date": "2024-05-31"},
        "b": {"start_date": "2024-01-01", "end_date": "2024-01-10"},
        "a": {"start_date": "2024-01-01", "end_date": "2024-01-20"},
        "c": {"start_date": "2024-01-01", "end_date": "2024-01-05"},
    })
    assert [p["period_id"] for p in listed()] == ["b", "a", "c", "later"]


@pytest.mark.parametrize(
    "given, stored",
    [
        # an end date before its start is stored as given
        ({"start_date": "2024-03-01", "end_date": "2024-02-01"}, ("2024-03-01", "2024-02-01")),
        # one-digit month and day are accepted; dates come back with two digits
        ({"start_date": "2024-3-5", "end_date": "2024-4-1"}, ("2024-03-05", "2024-04-01")),
        # extra keys are ignored
        ({"start_date": "2024-01-01", "end_date": "2024-01-31", "label": 7, "x": None},
         ("2024-01-01", "2024-01-31")),
    ],
)
def test_periods_are_stored_as_given(given, stored):
    supply.set_periods({"P": given})
    assert listed() == [period("P", *stored)]
    assert supply.get_period("P") == period("P", *stored)


def test_setting_replaces_the_whole_table():
    set_base_table()
    supply.set_periods({"Q1": {"start_date": "2025-01-01", "end_date": "2025-03-31"}})
    assert listed() == [period("Q1", "2025-01-01", "2025-03-31")]
    assert supply.get_period("BASE") is None
    assert supply.set_periods({}) is None
    assert listed() == []


def test_dict_subclasses_and_keywords_are_accepted():
    given = OrderedDict()
    given["B"] = {"start_date": "2024-02-01", "end_date": "2024-02-29"}
    given["A"] = OrderedDict(start_date="2024-01-01", end_date="2024-01-31")
    supply.set_periods(period_dict=given)
    assert [p["period_id"] for p in listed()] == ["A", "B"]


def test_results_are_new_objects_of_texts():
    set_base_table()
    first, second = listed(), listed()
    assert first == second and first is not second and first[0] is not second[0]
    found = supply.get_period("BASE")
    assert set(found) == {"period_id", "start_date", "end_date"}
    assert all(type(value) is str for value in found.values())
    found["start_date"] = "changed"
    assert supply.get_period("BASE")["start_date"] == "2020-01-01"


# ---- lookup and clearing ----


@pytest.mark.parametrize("period_id", ["jan", "JAN", "Jan ", "Ja", "", "Feb"])
def test_lookup_needs_the_exact_id(period_id):
    supply.set_periods({"Jan": {"start_date": "2024-01-01", "end_date": "2024-01-31"}})
    assert supply.get_period(period_id) is None
    assert supply.get_period(period_id="Jan") == period("Jan", "2024-01-01", "2024-01-31")


def test_clearing_empties_the_table_and_is_harmless_when_empty():
    assert supply.clear_periods() is None
    set_base_table()
    assert supply.clear_periods() is None
    assert listed() == []
    assert supply.get_period("BASE") is None
    supply.clear_periods()
    assert listed() == []


# ---- refused input leaves the table as it was ----


class NotADict:
    def items(self):
        return []


@pytest.mark.parametrize(
    "given, error, text",
    [
        ([("P", {"start_date": "2024-01-01", "end_date": "2024-01-31"})], TypeError,
         "argument 'period_dict': expected dict, got 'list'"),
        (NotADict(), TypeError, "argument 'period_dict': expected dict, got 'NotADict'"),
        ({1: {"start_date": "2024-01-01", "end_date": "2024-01-31"}}, TypeError,
         "argument 'period_id': expected str, got 'int'"),
        ({"P": [("start_date", "2024-01-01")]}, TypeError,
         "argument 'period_dict': expected PyDict, got 'list'"),
        ({"P": {"start_date": 20240101, "end_date": "2024-01-31"}}, TypeError,
         "argument 'start_date': expected str, got 'int'"),
        ({"P": {"start_date": "2024-01-01", "end_date": None}}, TypeError,
         "argument 'end_date': expected str, got 'NoneType'"),
        ({"P": {"end_date": "2024-01-31"}}, ValueError, "start_date not found"),
        ({"P": {"start_date": "2024-01-01"}}, ValueError, "end_date not found"),
        # the first entry is fine; the second one fails
        ({"A": {"start_date": "2024-01-01", "end_date": "2024-01-31"},
          "B": {"start_date": "2024-02-01"}}, ValueError, "end_date not found"),
        ({"A": {"start_date": "2024-01-01", "end_date": "2024-01-31"},
          "B": {"start_date": "2024/02/01", "end_date": "2024-02-29"}}, ValueError,
         "Invalid start_date format: input contains invalid characters"),
        ({"A": {"start_date": "2024-01-01", "end_date": "2024-01-31"},
          "B": {"start_date": "2024-02-01", "end_date": "2024-02-30"}}, ValueError,
         "Invalid end_date format: no such date in the calendar"),
        ({"A": {"start_date": "2024-01-01", "end_date": "2024-1"}}, ValueError,
         "Invalid end_date format: input ends too early"),
        ({"A": {"start_date": "2024-01-01 ", "end_date": "2024-01-31"}}, ValueError,
         "Invalid start_date format: trailing input after the date"),
    ],
)
def test_refused_input_keeps_the_previous_table(given, error, text):
    before = set_base_table()
    with pytest.raises(error) as raised:
        supply.set_periods(given)
    assert raised.value.args == (text,)
    assert listed() == before


def test_a_bad_start_sorts_as_1970_and_is_reported_first():
    before = set_base_table()
    given = {
        "late": {"start_date": "2024-01-01", "end_date": "bad end"},
        "bad": {"start_date": "not a date", "end_date": "2024-01-31"},
    }
    with pytest.raises(ValueError) as raised:
        supply.set_periods(given)
    assert raised.value.args == ("Invalid start_date format: input contains invalid characters",)
    # A start before 1970 sorts ahead of the bad one and is checked first.
    given["early"] = {"start_date": "1969-12-31", "end_date": "also bad"}
    with pytest.raises(ValueError) as raised:
        supply.set_periods(given)
    assert raised.value.args == ("Invalid end_date format: input contains invalid characters",)
    assert listed() == before


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: supply.set_periods(), "set_periods"),
        (lambda: supply.set_periods({}, {}), "set_periods"),
        (lambda: supply.set_periods(periods={}), "set_periods"),
        (lambda: supply.get_period(), "get_period"),
        (lambda: supply.get_all_periods(1), "get_all_periods"),
        (lambda: supply.clear_periods(x=1), "clear_periods"),
    ],
)
def test_argument_errors_name_the_function(call, text):
    before = set_base_table()
    with pytest.raises(TypeError, match=text):
        call()
    assert listed() == before


def test_get_period_needs_a_text():
    with pytest.raises(TypeError, match="period_id"):
        supply.get_period(1)


def test_text_signatures():
    assert supply.get_all_periods.__text_signature__ == "()"
    assert supply.get_period.__text_signature__ == "(period_id)"
    assert supply.clear_periods.__text_signature__ == "()"
    assert supply.set_periods.__text_signature__ == "(period_dict)"
