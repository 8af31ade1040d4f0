#pragma once
// Handlers of the read-only status and listing routes. None changes the model and all answer
// 200: an unknown scenario simply has nothing in it.

#include "web/reply.h"
#include "web/requests.h"
#include "web/router.h"

namespace supply::web {

Reply health_check(const RouteInput& input);
Reply retrieve_sku_info(const RetrieveSKURequest& request);
Reply list_skus(const RouteInput& input);
Reply list_operations(const RouteInput& input);
Reply list_scenarios(const RouteInput& input);

}  // namespace supply::web
