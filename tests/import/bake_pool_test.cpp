/*
 * Checks how the bake pool picks its number of workers, and how it runs steps whose work may
 * overlap while their commits go one by one in step order. Recorder builds steps that log each
 * work and commit under one mutex. Once run_bake_steps has returned, the test reads that log for
 * the commit order, the stop at the first failure and how far work ran ahead of the commits. The
 * last test covers steps without work and a work that throws.
 */
#include "import/bake_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace bake_pool_test {

namespace {

using namespace ruv::import;

TEST(ImportBakePool, WorkerCountFromTheSetting) {
  struct Case {
    std::optional<std::string> setting;
    unsigned hardware;
    unsigned count;
    bool refused;
  };
  // Without a setting the hardware count is used, but at least 1. A setting is capped by the
  // hardware, so 16 on 8 gives 8, and a number too long for 64 bits is capped as well, not
  // refused. Zero, an empty text, a sign, a leading blank or a word is refused, and the count
  // falls back to the hardware's.
  const Case cases[] = {
      {std::nullopt, 8, 8, false}, {std::nullopt, 0, 1, false}, {"1", 8, 1, false},  {"3", 8, 3, false},
      {"16", 8, 8, false},         {"99999999999999999999", 4, 4, false},              {"0", 8, 8, true},
      {"", 8, 8, true},            {"-2", 8, 8, true},          {" 2", 8, 8, true},   {"two", 8, 8, true},
  };
  for (const Case& c : cases) {
    const BakeWorkers workers = bake_workers_from(c.setting, c.hardware);
    EXPECT_EQ(workers.count, c.count) << c.setting.value_or("(unset)") << " on " << c.hardware;
    EXPECT_EQ(workers.refused.has_value(), c.refused) << c.setting.value_or("(unset)");
    if (c.refused) {
      // The refused text is handed back unchanged, so a caller can quote it.
      EXPECT_EQ(workers.refused, c.setting);
    }
  }
}

// Twelve steps; step 3's commit fails, and so would step 5's. With more than one worker, step 0's
// work waits until step 1's has finished, so results arrive out of order.
struct Recorder {
  explicit Recorder(unsigned count) : workers(count) {}

  unsigned workers;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;  // "w{i}" when work i ends, "c{i}" at commit i
  // vector<bool> packs its elements into shared words, so even writes to different steps need the
  // mutex.
  std::vector<bool> finished = std::vector<bool>(12, false);
  int running = 0;
  // Highest step whose work has begun so far. Commit 0 copies it, which shows how far the pool ran
  // ahead before anything was committed.
  int started_max = -1;
  int started_before_first_commit = -1;
  bool waited_too_long = false;

  std::vector<BakeStep> steps() {
    std::vector<BakeStep> list;
    for (int i = 0; i < 12; ++i) {
      BakeStep step;
      step.work = [this, i] {
        std::unique_lock lock(mutex);
        ++running;
        started_max = std::max(started_max, i);
        if (i == 0 && workers > 1) {
          // wait_for gives up the mutex while it sleeps, so step 1 can lock it and set
          // finished[1]. A single worker would never get to step 1 from here, hence the check on
          // workers. The time limit turns a hang into a failed expectation.
          waited_too_long = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished[1]; });
        }
        finished[i] = true;
        log.push_back("w" + std::to_string(i));
        --running;
        changed.notify_all();
      };
      step.commit = [this, i]() -> std::optional<BakeError> {
        // Commits don't overlap each other, but works of later steps may be logging at the same
        // moment.
        std::lock_guard lock(mutex);
        if (i == 0) started_before_first_commit = started_max;
        log.push_back("c" + std::to_string(i));
        // Step 5 would fail too, so a pool that reported a later failure, or went on after step 3,
        // would be noticed.
        if (i == 3 || i == 5) return bake_io_error("step " + std::to_string(i), "failed");
        return std::nullopt;
      };
      list.push_back(std::move(step));
    }
    return list;
  }
};

TEST(ImportBakePool, CommitsInStepOrderAndStopsAtTheFirstFailure) {
  for (unsigned workers : {1u, 2u, 4u}) {
    Recorder recorder(workers);
    // The steps hold a pointer to the recorder, so it must stay in place until they have run.
    std::vector<BakeStep> steps = recorder.steps();
    const std::optional<BakeError> failed = run_bake_steps(workers, steps);
    ASSERT_TRUE(failed.has_value()) << workers;
    EXPECT_EQ(to_string(*failed), "step 3: failed") << workers;
    EXPECT_FALSE(recorder.waited_too_long) << workers;
    // The recorder dies at the end of this round, so a work still running after the return would
    // write into a dead object.
    EXPECT_EQ(recorder.running, 0) << "every started work has ended";

    std::vector<std::string> commits;
    for (const std::string& entry : recorder.log) {
      // With several workers the place of the work entries changes from run to run, so only the
      // commits are compared. One worker gives one fixed log, which is checked in full.
      if (entry[0] == 'c') commits.push_back(entry);
    }
    EXPECT_EQ(commits, (std::vector<std::string>{"c0", "c1", "c2", "c3"})) << workers;
    if (workers == 1) {
      EXPECT_EQ(recorder.log, (std::vector<std::string>{"w0", "c0", "w1", "c1", "w2", "c2", "w3", "c3"}));
    } else {
      // No step beyond twice the workers starts before the first commit.
      EXPECT_GE(recorder.started_before_first_commit, 1) << workers;
      EXPECT_LT(recorder.started_before_first_commit, static_cast<int>(2 * workers)) << workers;
      // Each commit lets the window move on by one step at most. Two workers stay below step 4
      // before the first commit and below step 8 after the four commits made.
      EXPECT_LT(recorder.started_max, static_cast<int>(4 + 2 * workers)) << workers;
    }
  }
}

TEST(ImportBakePool, StepsWithoutWorkAndAThrowingWork) {
  for (unsigned workers : {1u, 3u}) {
    // Works may run at the same time, so their counter is atomic. The list of commits can be a
    // plain vector because commits run one after another.
    std::atomic<int> worked{0};
    std::vector<int> committed;
    std::vector<BakeStep> steps;
    for (int i = 0; i < 6; ++i) {
      BakeStep step;
      // Odd steps keep an empty work function. They must still commit in their place between the
      // even ones.
      if (i % 2 == 0) step.work = [&worked] { ++worked; };
      step.commit = [&committed, i]() -> std::optional<BakeError> {
        committed.push_back(i);
        return std::nullopt;
      };
      steps.push_back(std::move(step));
    }
    EXPECT_FALSE(run_bake_steps(workers, steps).has_value());
    EXPECT_EQ(worked.load(), 3);
    EXPECT_EQ(committed, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // The exception has to be carried from the worker to the caller of run_bake_steps, since one
    // that leaves a thread function ends the process.
    steps.push_back({"", [] { throw std::runtime_error("out of memory"); }, {}});
    EXPECT_THROW(run_bake_steps(workers, steps), std::runtime_error) << workers;
  }
}

}  // namespace

}  // namespace bake_pool_test
