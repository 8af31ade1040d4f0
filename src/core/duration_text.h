#pragma once
// The text of an elapsed time as the timing lines print it: the largest unit of s, ms, µs and
// ns in which the value is at least 1, whole units and then, when the rest is not zero, "." and
// the rest down to the nanosecond with trailing zeros removed ("1.5s", "250ms", "7µs", "0ns").

#include <chrono>
#include <string>

namespace supply {

// A negative duration is written as "0ns".
std::string format_duration(std::chrono::nanoseconds elapsed);

}  // namespace supply
