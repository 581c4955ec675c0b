// Bursts of calls shared with the kept threads: every call made once and finished before the
// caller goes on, also with callers racing for the threads and a call that starts a burst itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/workers.hpp"

namespace ruv::platform::workers_test {
namespace {

// How often each index was called, read after run_spread returned.
std::vector<int> calls_of(size_t count, unsigned helpers) {
  std::vector<std::atomic<int>> calls(count);
  run_spread(count, helpers, [&](size_t i) { calls[i].fetch_add(1, std::memory_order_relaxed); });
  std::vector<int> out;
  for (const std::atomic<int>& c : calls) out.push_back(c.load(std::memory_order_relaxed));
  return out;
}

TEST(PlatformWorkers, EveryCallOnceWhateverTheHelpers) {
  for (const size_t count : {0u, 1u, 2u, 7u, 500u}) {
    for (const unsigned helpers : {0u, 1u, 3u, 64u}) {
      EXPECT_EQ(calls_of(count, helpers), std::vector<int>(count, 1)) << count << " calls, " << helpers << " helpers";
    }
  }
}

TEST(PlatformWorkers, RacingCallersAndNestedBurstsEachGetTheirCalls) {
  // Four callers at once: the one holding the kept threads shares, the others call alone.
  std::vector<std::vector<int>> seen(4);
  std::vector<std::thread> callers;
  for (size_t c = 0; c < seen.size(); ++c) {
    callers.emplace_back([&seen, c] {
      for (int round = 0; round < 20; ++round) seen[c] = calls_of(64 + c, 3);
    });
  }
  for (std::thread& t : callers) t.join();
  for (size_t c = 0; c < seen.size(); ++c) EXPECT_EQ(seen[c], std::vector<int>(64 + c, 1)) << "caller " << c;
  // A call that starts its own burst finds the threads taken and makes its calls itself.
  std::vector<std::atomic<int>> inner(8 * 16);
  run_spread(8, 3, [&](size_t outer) {
    run_spread(16, 3, [&](size_t i) { inner[outer * 16 + i].fetch_add(1, std::memory_order_relaxed); });
  });
  for (size_t i = 0; i < inner.size(); ++i) EXPECT_EQ(inner[i].load(), 1) << i;
}

}  // namespace
}  // namespace ruv::platform::workers_test
