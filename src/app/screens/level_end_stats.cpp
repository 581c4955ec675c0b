#include "app/screens/level_end_stats.hpp"

#include "platform/env.hpp"

namespace ruv::app {

namespace {

// The level texts that name the rows, row 0 first.
constexpr std::array<size_t, 5> kLabelTexts = {66, 67, 68, 59, 79};

// A label counts when it holds something besides whitespace, Unicode's whole set (a no-break
// space is as blank as a space).
bool has_visible_text(const std::string& text) { return !platform::trim_unicode_space(text).empty(); }

}  // namespace

LevelEndStats stats_row_labels(const sim::LevelStatsTally& stats, uint64_t elapsed_ticks, uint64_t level_index,
                               bool expansion, std::span<const std::string> level_texts) {
  LevelEndStats out;
  for (size_t k = 0; k < kLabelTexts.size(); ++k)
    if (kLabelTexts[k] < level_texts.size() && has_visible_text(level_texts[kLabelTexts[k]]))
      out.labels[k] = level_texts[kLabelTexts[k]];
  out.elapsed_ticks = elapsed_ticks;
  out.level_index = level_index;
  out.stats = stats;
  out.expansion = expansion;
  return out;
}

}  // namespace ruv::app
