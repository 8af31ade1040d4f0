"""A small network built with what the module offers so far: products and locations of the
three kinds, listed back per scenario."""

import supply


def main() -> None:
    for product_id in ("Laptop", "Display", "Battery"):
        supply.PyProduct(product_id).product_type = (
            "finished good" if product_id == "Laptop" else "component"
        )
    supply.PyLocation("Factory")  # internal
    supply.PyLocation("Shop", "Customer")
    supply.PyLocation("PanelCo", location_type="Vendor")

    print("Products in Base:")
    for product_id in sorted(supply.get_all_products()):
        product = supply.PyProduct.fetch(product_id)
        print(f"  {product.id:<10} {product.product_type}")

    print("Locations in Base:")
    for key in ("Factory", "Shop#Customer", "PanelCo#Vendor"):
        location = supply.PyLocation.fetch(key)
        print(f"  {location.id:<10} {location.category:<9} (key {key})")


if __name__ == "__main__":
    main()
