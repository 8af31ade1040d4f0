#pragma once
// Handler of the sample supply-chain route: fills "Base" with numbered copies of the sample
// laptop network, gives each ten daily demands, plans every demand of "Base" and reports the
// time taken. Nothing is reset first, so repeated requests build on what "Base" holds.

#include <cstdint>

#include "web/reply.h"
#include "web/requests.h"

namespace supply::web {

// SMALL 1000, MEDIUM 10000, LARGE 100000 copies.
uint32_t chains_for(SupplyChainSize size);

Reply create_supply_chain(const CreateSupplyChainRequest& request);

}  // namespace supply::web
