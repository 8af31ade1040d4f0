#include "web/scenario_handlers.h"

#include <string>

#include "models/scenario.h"
#include "web/responses.h"

namespace supply::web {

Reply create_scenario(const CreateScenarioRequest& request) {
  // Get-or-create: a registered id is left as it is, and an unknown parent gives an empty
  // scenario; the answer is the same every time.
  (void)Scenario::new_scenario(request.id, request.parent_id, request.description);
  return json_reply(200,
                    to_json(ScenarioResponse{true, "Scenario created successfully", request.id}));
}

Reply delete_scenario(const DeleteScenarioRequest& request) {
  if (request.scenario_id == kBaseScenario) {
    return json_reply(400, to_json(DeleteScenarioResponse{false, "Cannot delete BASE scenario"}));
  }
  const std::string not_found = "Scenario '" + request.scenario_id + "' not found";
  const Shared<Scenario> scenario = Scenario::fetch(request.scenario_id);
  if (!scenario) return json_reply(404, to_json(DeleteScenarioResponse{false, not_found}));
  {
    // Scenario first, registries second, as a copy into it does. Deletion works by id, so a
    // scenario deleted (and perhaps made again) by another request while this one waited for
    // the lock is not touched.
    auto locked = scenario->lock();
    if (Scenario::fetch(request.scenario_id) != scenario) {
      return json_reply(404, to_json(DeleteScenarioResponse{false, not_found}));
    }
    Scenario::delete_scenario(*locked);
  }
  return json_reply(200, to_json(DeleteScenarioResponse{
                             true, "Successfully deleted scenario '" + request.scenario_id + "'"}));
}

}  // namespace supply::web
