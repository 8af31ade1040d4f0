#pragma once
// Handlers of the scenario management routes: create a scenario (empty, or copied from a
// registered parent before the answer) and delete one. "Base" cannot be deleted over HTTP.

#include "web/reply.h"
#include "web/requests.h"

namespace supply::web {

Reply create_scenario(const CreateScenarioRequest& request);
Reply delete_scenario(const DeleteScenarioRequest& request);

}  // namespace supply::web
