#pragma once
// A few threads kept for the process's life that share a short burst of calls with the thread
// that asks.
#include <cstddef>
#include <functional>

namespace ruv::platform {

// Calls `body(i)` once for every i below `count`, on the calling thread and on up to `helpers`
// kept threads (never more than the machine's hardware threads less one), and returns when
// every call has returned. Calls are handed out in order of i; which thread makes which call is
// not fixed. While another caller holds the kept threads, or when none can be started, the
// calling thread makes every call. `body` must not throw.
void run_spread(size_t count, unsigned helpers, const std::function<void(size_t)>& body);

}  // namespace ruv::platform
