#pragma once
// The bake's workers. A stage of the bake is a list of steps in the order the one-thread bake
// takes them; each step's work (rendering, encoding, decoding: no file written, nothing printed)
// may run on any worker, while its progress line and its commit (writing files, printing,
// collecting records) run on the calling thread in step order. Standard output, standard error
// and the files written are therefore the same for any number of workers, and a failing step
// ends the stage exactly where the one-thread bake would end it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/bake.hpp"

namespace ruv::import {

// How many workers the bake uses: the machine's hardware threads (at least 1), lowered by
// RUV_BAKE_THREADS when that holds a whole number from 1 up. `refused` is the setting's text
// when it was present but not used.
struct BakeWorkers {
  unsigned count = 1;
  std::optional<std::string> refused;
};
BakeWorkers bake_workers_from(const std::optional<std::string>& setting, unsigned hardware);
BakeWorkers bake_workers();

struct BakeStep {
  std::string line;                                   // printed on standard output when the step's turn comes
  std::function<void()> work;                         // may be empty; runs on any worker
  std::function<std::optional<BakeError>()> commit;  // may be empty; runs on the calling thread after the work
};

// A bake as steps in the one-thread order, with the state they refer to (kept, unmoved, as long
// as the plan) and the number of workers that run them.
struct BakePlan {
  unsigned workers = 1;
  std::vector<BakeStep> steps;
  std::vector<std::shared_ptr<void>> state;

  // A new record of state the steps may refer to.
  template <class T>
  T& hold() {
    auto held = std::make_shared<T>();
    state.push_back(held);
    return *held;
  }
  void add(BakeStep step) { steps.push_back(std::move(step)); }
  // A step that prints `text` on standard output, one that prints it on standard error, and one
  // that runs `commit` alone.
  void print(std::string text) { steps.push_back({std::move(text), {}, {}}); }
  void print_err(std::string text);
  void then(std::function<std::optional<BakeError>()> commit) { steps.push_back({"", {}, std::move(commit)}); }
  // A step that ends the run with `error`; false, for a planner that stops there.
  bool fail(BakeError error);
};

// What a planned bundle hands on when its last step has written it: its manifest entries.
using BakeEntriesDone = std::function<std::optional<BakeError>(std::vector<ManifestEntry>&& entries)>;

// Runs the steps: with one worker all on the calling thread, one after the other; with more, the
// works on up to `workers` threads, never more than twice as many works ahead of the first one
// not yet committed. The first commit that fails ends the run with its error once the works
// already started have finished; later steps are neither committed nor started. An exception
// thrown by a work is thrown again here, after the same wait.
std::optional<BakeError> run_bake_steps(unsigned workers, std::vector<BakeStep>& steps);
std::optional<BakeError> run_bake_plan(BakePlan& plan);

// Plans one bundle with `planner` (given the plan and where to hand the entries) and runs it on
// `workers` workers: the bundle's entries, or the error of the step that failed.
ResultOf<std::vector<ManifestEntry>, BakeError> run_planned_bundle(
    unsigned workers, const std::function<bool(BakePlan&, BakeEntriesDone)>& planner);

// Runs `first` here and `second` beside it on a thread of its own when `workers` is above 1,
// both one after the other otherwise; returns when both are done.
void run_both(unsigned workers, const std::function<void()>& first, const std::function<void()>& second);

}  // namespace ruv::import
