/*
 * Spreads the calls of one burst over the asking thread and a pool of helper threads that grows on
 * demand. run_spread publishes the burst under the pool's mutex, wakes the helpers, and takes
 * indices from the same atomic counter as they do. It returns once no helper is inside. The owner
 * lock admits one burst at a time and is taken before the mutex.
 */
#include "platform/workers.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tcp.hpp"

namespace ruv::platform {

namespace {

struct Pool {
  std::mutex owner;  // held by the caller whose burst runs

  std::mutex mutex;  // guards what follows
  std::condition_variable wake;
  std::condition_variable left;
  std::vector<std::thread> threads;
  const std::function<void(size_t)>* body = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  uint64_t burst = 0;   // bumped for each burst
  unsigned invited = 0;  // helpers below this index may join the current burst
  unsigned inside = 0;   // helpers in the current burst
  bool stop = false;

  ~Pool() {
    {
      // Setting stop under the mutex keeps a helper from missing it between testing its condition
      // and going to sleep.
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

void take_calls(Pool& p) {
  // fetch_add gives each index to one thread, and each thread leaves on its first index past the
  // end. Relaxed order is enough because body and count are published through the mutex.
  for (size_t i; (i = p.next.fetch_add(1, std::memory_order_relaxed)) < p.count;) (*p.body)(i);
}

void serve(Pool& p, unsigned index) {
  uint64_t seen = 0;
  std::unique_lock lock(p.mutex);
  for (;;) {
    // Comparing with seen keeps a helper from joining the same burst twice, even if it finishes
    // before the burst closes.
    p.wake.wait(lock, [&] { return p.stop || (p.burst != seen && index < p.invited); });
    if (p.stop) return;
    seen = p.burst;
    ++p.inside;
    lock.unlock();
    take_calls(p);
    lock.lock();
    if (--p.inside == 0) p.left.notify_one();
  }
}

}  // namespace

void run_spread(size_t count, unsigned helpers, const std::function<void(size_t)>& body) {
  const unsigned hardware = std::thread::hardware_concurrency();
  // With 8 hardware threads at most 7 helpers join; with 1, or an unknown number (0), the caller
  // works alone.
  helpers = std::min(helpers, hardware > 1 ? hardware - 1 : 0);
  if (count < 2) helpers = 0;
  Pool& p = pool();
  std::unique_lock own(p.owner, std::defer_lock);
  if (helpers > 0 && own.try_lock()) {
    std::lock_guard lock(p.mutex);
    while (p.threads.size() < helpers) {
      const auto index = static_cast<unsigned>(p.threads.size());
      Result<std::thread> started = start_named_thread("ruv-spread", [&p, index] { serve(p, index); });
      // Threads already started are kept and used, so a failed start only lowers the number of
      // helpers.
      if (!started) break;
      p.threads.push_back(std::move(*started));
    }
    helpers = std::min(helpers, static_cast<unsigned>(p.threads.size()));
  }
  if (helpers == 0 || !own.owns_lock()) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  {
    std::lock_guard lock(p.mutex);
    p.body = &body;
    p.count = count;
    p.next.store(0, std::memory_order_relaxed);
    p.burst += 1;
    p.invited = helpers;
  }
  p.wake.notify_all();
  take_calls(p);
  // Helpers that have not come yet stay out; those inside finish their calls.
  std::unique_lock lock(p.mutex);
  p.invited = 0;
  // body belongs to the caller and may be gone after the return, so no helper may still be using
  // it.
  p.left.wait(lock, [&] { return p.inside == 0; });
  p.body = nullptr;
}

}  // namespace ruv::platform
