#pragma once
// The console logger for tests. A logger can be installed once per process, and the whole test
// binary is one process, so every test shares one logger: the first test that asks installs it
// passing every record, and each test then picks what passes with the global limit, which has
// the same effect as installing at that level. Before each test the limit is set back so that
// a test that asks for no logger sees nothing written, as in a process of its own.

#include "core/log.h"

namespace supply::test_logger {

// Makes records up to `level` pass and more detailed ones drop, as a logger installed at
// `level` would. False when a logger that drops some of them was installed by other means.
[[nodiscard]] bool use(log::Level level);

}  // namespace supply::test_logger
