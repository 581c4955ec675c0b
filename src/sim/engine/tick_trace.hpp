#pragma once
// The tick's trace watch: after each phase of the world tick it reports every change to one
// watched entity (RUV_WRITE_TRACE) and to seat 0's life bookkeeping (RUV_PLIFE_TRACE), naming the
// phase, so a divergence can be pinned to one phase of one tick. Costs one test per phase when
// neither variable is set.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/entity.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One differing field of two entities: its write-trace name and both values.
struct FieldDiff {
  std::string_view name;
  int64_t old_value = 0;
  int64_t new_value = 0;
  bool operator==(const FieldDiff&) const = default;
};

// The write trace's filter, keeping the entries' order: with a watched name, only the entries of that
// name ("lease2e" watches "f2e"); without one, every entry but "f63".
std::vector<FieldDiff> dedupe_field_diffs(std::vector<FieldDiff> diffs, std::optional<std::string_view> filter);

// The fields of `after` that differ from `before`, in the write trace's field order, filtered by
// dedupe_field_diffs.
std::vector<FieldDiff> diff_thing_fields(const Entity& before, const Entity& after,
                                         std::optional<std::string_view> filter = std::nullopt);

// The per-tick state of the watch.
class TickWatch {
 public:
  explicit TickWatch(const World& world);
  // Takes the top-of-tick snapshots.
  void snapshot(const World& world);
  // Reports what changed since the last phase, labelled with this phase.
  void after_phase(const World& world, std::string_view label);
  bool active() const { return write_on_ || life_on_; }

 private:
  bool write_on_ = false;
  bool life_on_ = false;
  bool write_ready_ = false;
  uint64_t slot_ = 0;
  Entity entity_{};
  std::array<int64_t, 5> life_{};
};

}  // namespace ruv::sim
