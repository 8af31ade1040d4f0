#pragma once
// Runs work that may recurse very deeply on a thread of its own with a large stack. The caller
// waits for it; an exception the work throws is thrown again in the caller. The stack is only
// reserved address space: pages are used as the recursion reaches them.

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace supply::large_stack {

// Reserved for each such thread.
inline constexpr size_t kStackBytes = size_t{1} << 30;

// Runs `work` on a new thread with a kStackBytes stack and waits for it. Fails with
// std::runtime_error when no such thread can be started.
void run(const std::function<void()>& work);

// The same for work with a result, which is handed back to the caller.
template <class Work>
auto call(Work&& work) -> std::invoke_result_t<Work&> {
  using Value = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Value>) {
    run(work);
  } else {
    std::optional<Value> result;
    run([&] { result.emplace(work()); });
    return std::move(*result);
  }
}

}  // namespace supply::large_stack
