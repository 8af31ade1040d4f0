/*
 * Builds the messages of NetworkTooDeep: both constructors share one tail, which takes its limit
 * from kMaxNetworkDepth so that the number shown follows the constant.
 */
#include "core/network_depth.h"

#include <string>

namespace supply {
namespace {

std::string depth_text(std::string_view sku_name) {
  return "upstream of SKU '" + std::string(sku_name) + "' is more than " +
         std::to_string(kMaxNetworkDepth) + " levels deep";
}

}  // namespace

NetworkTooDeep::NetworkTooDeep(std::string_view sku_name)
    : std::runtime_error("The supply chain " + depth_text(sku_name)) {}

NetworkTooDeep::NetworkTooDeep(std::string_view context, std::string_view sku_name)
    : std::runtime_error(std::string(context) + ": the supply chain " + depth_text(sku_name)) {}

}  // namespace supply
