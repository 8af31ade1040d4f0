#pragma once
// Handlers of the network query routes: the resources upstream of SKUs of "Base", one SKU's
// upstream tree as text lines or as a graph, and the products held at a location or the
// locations holding a product. None changes the model.

#include "core/date.h"
#include "web/reply.h"
#include "web/requests.h"

namespace supply::web {

Reply get_upstream_resources(const UpstreamResourcesRequest& request);
Reply get_upstream_supply_chain(const RetrieveSKURequest& request);
Reply network_upstream_of_sku(const NetworkUpstreamOfSKURequest& request);
Reply get_products_at_location(const GetProductsAtLocationRequest& request);
Reply get_locations_for_product(const GetLocationsForProductRequest& request);

// Today's calendar date in the process's local time zone.
Date local_today();

}  // namespace supply::web
