/*
 * Reports to stderr how one watched entity and seat 0's life values change from one tick phase to
 * the next. The TickWatch constructor decides which of the two traces is on, snapshot stores the
 * baselines, and after_phase compares the world with them and then moves them forward, so a change
 * is printed once, under the phase it followed. Snapshot has to run before the first after_phase:
 * until then the write trace stays quiet and the life baseline is all zeros.
 */
#include "sim/engine/tick_trace.hpp"

#include <cstdio>

#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"

namespace ruv::sim {
namespace {

struct FieldRef {
  std::string_view name;
  int64_t (*get)(const Entity&);
};

// The stringised member name is both the printed label and the key a filter is matched against, so
// renaming an Entity member changes both. The lambda captures nothing, which lets it convert to
// the plain function pointer in FieldRef.
#define RUV_FIELD(f) FieldRef{#f, [](const Entity& e) -> int64_t { return e.f; }}
// Expands to two table entries, amount and source. The amount goes through uint32_t before
// widening, so a negative one prints as its 32-bit pattern: -1 shows as 4294967295.
#define RUV_MAIL(i)                                                                                  \
  FieldRef{"mail" #i ".amt", [](const Entity& e) -> int64_t { return static_cast<uint32_t>(e.mail##i.amt); }}, \
      FieldRef {                                                                                     \
    "mail" #i ".src", [](const Entity& e) -> int64_t { return e.mail##i.src; }                      \
  }

// The write trace's field order.
constexpr FieldRef kFields[] = {
    RUV_FIELD(rand),    RUV_FIELD(max_life), RUV_FIELD(act_life), RUV_FIELD(flags),   RUV_FIELD(next20),
    RUV_FIELD(prev22),  RUV_FIELD(id24),     RUV_FIELD(f26),      RUV_FIELD(f28),     RUV_FIELD(f2e),
    RUV_FIELD(f30),     RUV_FIELD(f32),      RUV_FIELD(f34),      RUV_FIELD(f36),     RUV_FIELD(f38),
    RUV_FIELD(f40),     RUV_FIELD(f44),      RUV_FIELD(f46),      RUV_FIELD(raw48),   RUV_FIELD(link42),
    RUV_FIELD(f50),     RUV_FIELD(f52),      RUV_FIELD(f54),      RUV_FIELD(f56),     RUV_FIELD(f58),
    RUV_FIELD(f59),     RUV_FIELD(f63),      RUV_FIELD(class64),  RUV_FIELD(model65), RUV_FIELD(f66),
    RUV_FIELD(f67),     RUV_FIELD(f68),      RUV_FIELD(f69),      RUV_FIELD(f70),     RUV_FIELD(f71),
    RUV_FIELD(x),       RUV_FIELD(y),        RUV_FIELD(z),        RUV_FIELD(f78),     RUV_FIELD(f80),
    RUV_FIELD(f82),     RUV_FIELD(f84),      RUV_FIELD(type86),   RUV_FIELD(frame88), RUV_FIELD(frames89),
    RUV_FIELD(f126),    RUV_FIELD(f128),     RUV_FIELD(f130),     RUV_FIELD(f136),    RUV_FIELD(f140),
    RUV_FIELD(f144),    RUV_FIELD(f146),     RUV_FIELD(dest_x),   RUV_FIELD(dest_y),  RUV_FIELD(site_z),
    RUV_MAIL(0),        RUV_MAIL(1),         RUV_MAIL(2),         RUV_MAIL(3),        RUV_MAIL(4),
    RUV_MAIL(5),
};
#undef RUV_FIELD
#undef RUV_MAIL

// Paired by index with the array life_values returns; reorder both together.
constexpr std::string_view kLifeNames[5] = {"life", "life_rate", "regen_delay", "mana", "grace"};

// Reads the effective record, not world.player[0], because life and mana live on the seat's vaskel
// while it exists and the stored copy may be stale. Seat 0 must exist.
std::array<int64_t, 5> life_values(const World& w) {
  const SeatRecord r = effective_seat_record(w, 0);
  return {r.life, r.regen_step, r.regen_delay, r.mana, r.grace};
}

}  // namespace

std::vector<FieldDiff> diff_thing_fields(const Entity& before, const Entity& after,
                                         std::optional<std::string_view> filter) {
  std::vector<FieldDiff> diffs;
  for (const FieldRef& f : kFields) {
    const int64_t a = f.get(before), b = f.get(after);
    if (a != b) diffs.push_back(FieldDiff{f.name, a, b});
  }
  return dedupe_field_diffs(std::move(diffs), filter);
}

std::vector<FieldDiff> dedupe_field_diffs(std::vector<FieldDiff> diffs, std::optional<std::string_view> filter) {
  // Only the unfiltered list hides f63; naming it as the filter still shows it.
  if (!filter) {
    std::erase_if(diffs, [](const FieldDiff& d) { return d.name == "f63"; });
    return diffs;
  }
  // The match is on the whole name, so a filter that names no field yields an empty list and
  // prints nothing.
  const std::string_view watched = *filter == "lease2e" ? std::string_view("f2e") : *filter;
  std::erase_if(diffs, [&](const FieldDiff& d) { return d.name != watched; });
  return diffs;
}

TickWatch::TickWatch(const World& world) {
  write_on_ = write_trace().has_value();
  // life_values reads seat 0, so a world without seats keeps this trace off.
  life_on_ = plife_trace().has_value() && !world.player.empty();
}

void TickWatch::snapshot(const World& world) {
  if (write_on_) {
    slot_ = write_trace()->slot;
    // Compared at 64 bits before the index is narrowed. A slot beyond the pool only silences the
    // write trace until the next snapshot.
    write_ready_ = slot_ < world.g.ent.size();
    if (write_ready_) entity_ = world.g.ent[static_cast<size_t>(slot_)];
  }
  if (life_on_) life_ = life_values(world);
}

void TickWatch::after_phase(const World& world, std::string_view label) {
  if (write_on_ && write_ready_) {
    // The slot was checked against the pool in snapshot alone, so the pool must not shrink between
    // the two calls.
    const Entity now = world.g.ent[static_cast<size_t>(slot_)];
    const std::string& fields = write_trace()->fields;
    const auto diffs = diff_thing_fields(entity_, now, fields.empty() ? std::nullopt : std::optional<std::string_view>(fields));
    for (const FieldDiff& d : diffs) {
      std::fprintf(stderr, "WRITE t=%llu slot %llu %.*s %lld -> %lld  by %.*s\n",
                   static_cast<unsigned long long>(trace_tick()), static_cast<unsigned long long>(slot_),
                   static_cast<int>(d.name.size()), d.name.data(), static_cast<long long>(d.old_value),
                   static_cast<long long>(d.new_value), static_cast<int>(label.size()), label.data());
    }
    entity_ = now;
  }
  if (life_on_) {
    const auto now = life_values(world);
    if (plife_trace()->contains(trace_tick())) {
      for (size_t k = 0; k < now.size(); ++k) {
        if (now[k] == life_[k]) continue;
        std::fprintf(stderr, "PLIFE t=%llu %.*s %lld -> %lld  by %.*s\n", static_cast<unsigned long long>(trace_tick()),
                     static_cast<int>(kLifeNames[k].size()), kLifeNames[k].data(), static_cast<long long>(life_[k]),
                     static_cast<long long>(now[k]), static_cast<int>(label.size()), label.data());
      }
    }
    // Moved forward even on ticks outside the traced set.
    life_ = now;
  }
}

}  // namespace ruv::sim
