/*
 * Finds the user's level overlays, settles which archive member each replaces and words the
 * reports about them. scan_overlays yields the root and warns about stray entries;
 * apply_level_overlay then turns one game's directory into a list without duplicate members, which
 * index_overlays makes searchable for the bakes. Directory listings pass through sorted_dir_names,
 * so warnings and results do not depend on the filesystem's order. File contents are not opened
 * here.
 */
#include "import/bake_overlays.hpp"

#include <algorithm>
#include <cstdio>

#include "import/level_package.hpp"
#include "platform/diag.hpp"
#include "platform/dir_list.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

constexpr std::string_view kGameDirs[] = {"vn1", "vn1uf", "vn2"};
// The names of kGameDirs as the warning prints them; the two must be changed together.
constexpr std::string_view kGameDirList = R"(["vn1", "vn1uf", "vn2"])";
constexpr std::string_view kCategoryList = R"(["levels"])";

// Changes ASCII letters alone and ignores the locale, so the same names are accepted on every
// system.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `prefix` must already be in upper case, since only the name's characters are converted.
bool starts_with_upper(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_upper(name[i]) != prefix[i]) return false;
  }
  return true;
}

void warn(const std::string& text) { platform::trace_line(text); }

// Pads to three digits but does not cut: 7 gives "007" and 12345 gives "12345". The buffer holds
// the ten digits of the largest 32-bit value.
std::string member_text(uint32_t member) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(member));
  return text;
}

// Length of the valid UTF-8 sequence at the start of `s` (1 to 4), or 0 when it is invalid;
// `consumed` is then the length of its longest valid beginning (at least 1).
size_t utf8_sequence(std::string_view s, size_t& consumed) {
  // `s` must not be empty, as its first byte is read without a test.
  const auto b0 = static_cast<uint8_t>(s[0]);
  consumed = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  // C0 and C1 could only begin overlong forms, and bytes from F5 up lie past U+10FFFF, so neither
  // may start a sequence.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // The narrowed second byte shuts out overlong forms after E0 and F0, surrogates after ED, and
    // values above U+10FFFF after F4.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<uint8_t>(s[i]);
    const uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    // For the bytes E2 82 41 this reaches 2 before 41 is refused, so one replacement stands for E2
    // 82 and 41 is then read as "A".
    consumed = i + 1;
  }
  return need;
}

}  // namespace

// The loop ends for any input because each pass removes at least one byte.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t consumed = 0;
    const size_t n = utf8_sequence(s, consumed);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      s.remove_prefix(consumed);
    } else {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    }
  }
  return out;
}

std::vector<std::string> sorted_dir_names(const std::filesystem::path& dir) {
  std::vector<std::string> names = platform::entry_names(dir);
  // Replaced before sorting, so the order is that of the returned text. A name altered here may no
  // longer match the one on disk, but overlay_member_of accepts plain ASCII only, so such a name
  // is not joined to an overlay's path.
  for (std::string& name : names) name = utf8_lossy(name);
  std::sort(names.begin(), names.end());
  return names;
}

bool is_ignored_overlay_name(std::string_view name) {
  return name.starts_with('.') || starts_with_upper(name, "README") || starts_with_upper(name, "LICENSE");
}

// "lev00042.dat" gives 42. The length is tested first, which keeps substr(8) and the digit
// positions 3 to 7 in range.
std::optional<uint32_t> overlay_member_of(std::string_view name) {
  // The pattern admits no path separator and neither "." nor "..", so an accepted name is
  // always a plain file name inside the levels directory.
  if (name.size() != 12 || !starts_with_upper(name, "LEV") || !starts_with_upper(name.substr(8), ".DAT")) {
    return std::nullopt;
  }
  // Five digits reach 99999 at most, so the sum cannot overflow.
  uint32_t member = 0;
  for (size_t i = 3; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    member = member * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  return member;
}

std::optional<std::filesystem::path> scan_overlays(const std::filesystem::path& gamedata) {
  const std::filesystem::path root = gamedata / "overlay";
  if (platform::path_kind(root) != platform::PathKind::directory) return std::nullopt;
  for (const std::string& name : sorted_dir_names(root)) {
    if (is_ignored_overlay_name(name)) continue;
    // Compared in exact case, unlike the overlay file names: a directory "VN1" is warned about and
    // ignored.
    if (std::find(std::begin(kGameDirs), std::end(kGameDirs), name) == std::end(kGameDirs)) {
      warn("warning: overlay/" + name + ": not a game dir (" + std::string(kGameDirList) + ") — ignored");
      continue;
    }
    for (const std::string& entry : sorted_dir_names(root / name)) {
      if (is_ignored_overlay_name(entry) || entry == "levels") continue;
      warn("warning: overlay/" + name + "/" + entry + ": unknown category (this build supports " +
           std::string(kCategoryList) + ") — ignored");
    }
  }
  return root;
}

Result<std::vector<LevelOverlay>> apply_level_overlay(const std::filesystem::path& root, sim::GameId game) {
  const std::string game_id(sim::to_string(game));
  const std::filesystem::path dir = root / game_id / "levels";
  std::map<uint32_t, LevelOverlay> by_member;
  for (const std::string& name : sorted_dir_names(dir)) {
    if (is_ignored_overlay_name(name)) continue;
    const std::optional<uint32_t> member = overlay_member_of(name);
    if (!member) {
      warn("warning: overlay/" + game_id + "/levels/" + name +
           ": not LEVnnnnn.DAT (LEV + 5-digit member index + .DAT) — ignored");
      continue;
    }
    const std::string display = game_id + "/levels/" + name;
    // Possible where file names differ by case: "LEV00012.DAT" and "lev00012.dat" both give member
    // 12. Upper case sorts first, so that name is reported as the earlier one.
    if (const auto earlier = by_member.find(*member); earlier != by_member.end()) {
      const std::string& first = earlier->second.display_name;
      return make_error("overlay/" + game_id + "/levels: " + first.substr(first.rfind('/') + 1) + " and " + name +
                        " both target member " + std::to_string(*member));
    }
    by_member.emplace(*member, LevelOverlay{*member, dir / name, display});
  }
  std::vector<LevelOverlay> out;
  out.reserve(by_member.size());
  for (auto& [member, overlay] : by_member) out.push_back(std::move(overlay));
  return out;
}

// For a repeated member the first overlay would stay; lists from apply_level_overlay hold none.
std::map<uint32_t, LevelOverlay> index_overlays(std::span<const LevelOverlay> overlays) {
  std::map<uint32_t, LevelOverlay> out;
  for (const LevelOverlay& o : overlays) out.emplace(o.member, o);
  return out;
}

std::string overlay_used_line(std::string_view game, uint32_t member, std::string_view display_name) {
  return std::string(game) + ": level " + member_text(member) + " OVERLAY " + std::string(display_name);
}

std::string overlay_applied_line(std::string_view game, uint32_t member, std::string_view display_name) {
  return std::string(game) + "/" + level_package_name(member) + " <- " + std::string(display_name);
}

// The member is printed without padding here, unlike in the two lines above: 7 stays "7".
std::string overlay_not_applied_warning(std::string_view display_name, std::string_view archive, uint32_t member) {
  return "warning: overlay " + std::string(display_name) + " NOT applied — " + std::string(archive) +
         " has no bakeable member " + std::to_string(member);
}

}  // namespace ruv::import
