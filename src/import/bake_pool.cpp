/*
 * Runs a list of steps so that their work may overlap while their commits happen one by one, in
 * list order, on the calling thread. Workers claim steps with work in order and may run only a
 * bounded distance ahead of the commits; the caller prints each line, waits for that step's work,
 * commits it and so lets the workers move on. The first failure in list order ends the run. With
 * one thread or less to use, everything runs inline in the same order.
 */
#include "import/bake_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "platform/diag.hpp"
#include "platform/env.hpp"

namespace ruv::import {

namespace {

// A whole number from 1 up in decimal digits alone; none otherwise. Values past the range
// saturate (they lower nothing).
std::optional<unsigned> positive_count(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping after each digit keeps the product far from overflow, however many of the 64
    // permitted characters are digits.
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), 1u << 20);
  }
  if (value == 0) return std::nullopt;
  return static_cast<unsigned>(value);
}

// The shared state of one run: which steps are started, which are done, how far the commits are.
struct Run {
  // works_before has one element more than the list, so its last is the total and an index equal
  // to the list's size is valid. Work, none, work gives 0, 1, 1, 2.
  Run(std::vector<BakeStep>& list, size_t ahead)
      : steps(list), window(ahead), works_before(list.size() + 1, 0), done(list.size(), 0), thrown(list.size()) {
    for (size_t i = 0; i < list.size(); ++i) works_before[i + 1] = works_before[i] + (list[i].work ? 1 : 0);
  }

  std::vector<BakeStep>& steps;
  size_t window;                      // in works
  std::vector<size_t> works_before;   // [i]: the steps before step i that have work
  // Guards next, committing, stop, done and thrown once the workers have started.
  std::mutex mutex;
  std::condition_variable startable;  // a worker may take a step
  std::condition_variable finished;   // a step's work is done
  size_t next = 0;                    // the next step a worker takes
  size_t committing = 0;              // the step whose turn it is
  bool stop = false;
  std::vector<char> done;
  std::vector<std::exception_ptr> thrown;

  // The first step at or after `from` that has work.
  size_t with_work(size_t from) const {
    while (from < steps.size() && !steps[from].work) ++from;
    return from;
  }

  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      // With a window of 4 and nothing committed, works 0 to 3 may start; the fifth has 4 before
      // it and waits. Committing the first step, if it has work, raises the limit to 5 and frees
      // it.
      startable.wait(lock, [&] {
        return stop || next >= steps.size() || works_before[next] < works_before[committing] + window;
      });
      if (stop || next >= steps.size()) return;
      const size_t i = next;
      // Claimed before the lock is released, so no two workers take the same step.
      next = with_work(i + 1);
      lock.unlock();
      std::exception_ptr failure;
      try {
        steps[i].work();
      } catch (...) {
        // An exception leaving a thread's function would end the process; it is kept for the
        // caller to rethrow at this step's turn.
        failure = std::current_exception();
      }
      lock.lock();
      done[i] = 1;
      thrown[i] = failure;
      finished.notify_all();
    }
  }
};

// A step without a commit counts as a success.
std::optional<BakeError> commit(BakeStep& step) { return step.commit ? step.commit() : std::nullopt; }

std::optional<BakeError> run_here(std::vector<BakeStep>& steps) {
  for (BakeStep& step : steps) {
    if (!step.line.empty()) (void)platform::write_stdout(step.line);
    if (step.work) step.work();
    if (auto failed = commit(step)) return failed;
  }
  return std::nullopt;
}

}  // namespace

// The setting can only lower the count: with 8 hardware threads, "3" gives 3, "32" gives 8, and
// "x" gives 8 and is kept in `refused`. A hardware count of 0, meaning unknown, becomes 1.
BakeWorkers bake_workers_from(const std::optional<std::string>& setting, unsigned hardware) {
  BakeWorkers workers;
  workers.count = std::max(hardware, 1u);
  if (!setting) return workers;
  if (const std::optional<unsigned> asked = positive_count(*setting)) {
    workers.count = std::min(workers.count, *asked);
  } else {
    workers.refused = *setting;
  }
  return workers;
}

BakeWorkers bake_workers() {
  return bake_workers_from(platform::env_bytes("RUV_BAKE_THREADS"), std::thread::hardware_concurrency());
}

void BakePlan::print_err(std::string text) {
  then([text = std::move(text)]() -> std::optional<BakeError> {
    platform::write_stderr(text);
    return std::nullopt;
  });
}

// Returns false so that a planner can report the error and leave in one statement.
bool BakePlan::fail(BakeError error) {
  then([error = std::move(error)]() -> std::optional<BakeError> { return error; });
  return false;
}

std::optional<BakeError> run_bake_plan(BakePlan& plan) { return run_bake_steps(plan.workers, plan.steps); }

ResultOf<std::vector<ManifestEntry>, BakeError> run_planned_bundle(
    unsigned workers, const std::function<bool(BakePlan&, BakeEntriesDone)>& planner) {
  BakePlan plan;
  plan.workers = workers;
  // Filled through a reference held by the plan's callback, so it must live until the plan has
  // run.
  std::vector<ManifestEntry> entries;
  (void)planner(plan, [&entries](std::vector<ManifestEntry>&& made) -> std::optional<BakeError> {
    entries = std::move(made);
    return std::nullopt;
  });
  if (auto failed = run_bake_plan(plan)) return *failed;
  return entries;
}

std::optional<BakeError> run_bake_steps(unsigned workers, std::vector<BakeStep>& steps) {
  Run run(steps, size_t{2} * workers);
  const size_t threads = std::min<size_t>(workers, run.works_before.back());
  if (threads <= 1) return run_here(steps);
  // Set before the threads start, and to a step with work, because serve calls the work without
  // testing for it.
  run.next = run.with_work(0);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) pool.emplace_back([&run] { run.serve(); });

  std::optional<BakeError> failed;
  std::exception_ptr failure;
  for (size_t i = 0; i < steps.size() && !failed && !failure; ++i) {
    BakeStep& step = steps[i];
    if (!step.line.empty()) (void)platform::write_stdout(step.line);
    if (step.work) {
      std::unique_lock lock(run.mutex);
      run.finished.wait(lock, [&] { return run.done[i] != 0; });
      // Read under the lock after done is set, so the worker's write to it is complete.
      failure = run.thrown[i];
    }
    if (failure) break;
    // Runs without the lock, so workers can finish and claim steps during a slow commit.
    failed = commit(step);
    std::lock_guard lock(run.mutex);
    run.committing = i + 1;
    run.startable.notify_all();
  }
  {
    std::lock_guard lock(run.mutex);
    // Steps not yet claimed are given up; those already running are finished before the join
    // returns.
    run.stop = true;
    run.startable.notify_all();
  }
  // The workers use `run` and `steps` by reference, so they must end before this function returns
  // or rethrows.
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
  return failed;
}

void run_both(unsigned workers, const std::function<void()>& first, const std::function<void()>& second) {
  if (workers <= 1) {
    first();
    second();
    return;
  }
  // If first() throws, the future's destructor still waits for `second`, so what it refers to
  // stays alive until it ends.
  std::future<void> beside = std::async(std::launch::async, second);
  first();
  // Waits for `second` and rethrows its exception, if any.
  beside.get();
}

}  // namespace ruv::import
