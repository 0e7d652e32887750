// Running a piece of work on a thread of a chosen stack size: std::thread
// cannot set one, and the main thread's stack is small on some systems
// (1 MiB on Windows).
#pragma once

#include <cstddef>
#include <functional>

namespace fbxsdk {
namespace internal {

// Runs `work` on a new thread whose stack holds at least `bytes` and waits
// for it; an exception it throws is thrown again here. False, without
// running it, when no such thread can be started.
bool RunWithStack(size_t bytes, const std::function<void()>& work);

}  // namespace internal
}  // namespace fbxsdk
