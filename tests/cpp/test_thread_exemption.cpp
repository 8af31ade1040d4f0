// Test bodies reach into model objects directly, without the network holds that the engine's
// entry points take for their callers. The checked builds leave the thread that runs the test
// bodies alone; the engine's own threads, and every thread a test starts, are checked.

#include "core/network_hold.h"

namespace {

[[maybe_unused]] const bool kTestBodiesExempt = [] {
  supply::NetworkHold::exempt_this_thread_from_checks();
  return true;
}();

}  // namespace
