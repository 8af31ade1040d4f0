"""Pegging an SKU's lots from Python: building, failing on negative receipts, resetting."""

import pytest

import supply

PySKU = supply.PySKU


@pytest.mark.parametrize(
    "receipts, error",
    [
        ([], None),
        ([("2024-01-01", 5.0)], None),
        ([("2024-01-01", 5.0), ("2024-01-02", -2.0)],
         'InvalidQuantity("Negative on-hand quantity: -2")'),
    ],
)
def test_create_peggings(scenario, receipts, error):
    sku = PySKU.create("P", "L", scenario)
    for date, quantity in receipts:
        sku.add_on_hand(date, quantity)
    if error is None:
        assert sku.create_peggings() is None
        return
    with pytest.raises(BaseException) as raised:
        try:
            sku.create_peggings()
        except Exception:
            pytest.fail("the fatal error was caught as an Exception")
    assert raised.value.args == (error,)


def test_reset_lot_remaining_quantity_for_all_skus():
    assert PySKU.reset_lot_remaining_quantity_for_all_skus() is None
    with pytest.raises(TypeError):
        PySKU.reset_lot_remaining_quantity_for_all_skus(1)
    with pytest.raises(TypeError):
        PySKU.create("P", "L", "lots-extra").create_peggings(1)
