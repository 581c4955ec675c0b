/*
 * Searches executables for a sprite table that has no stored position. search_model_table picks
 * the files to try, search_exe reads one of them, and find_model_table scans its bytes for the
 * known lead rows and hands each full-length candidate to candidate_refusal. Failures travel
 * upwards as text, which ends up in the search's reasons and in the printed note.
 */
#include "import/model_table.hpp"

#include <algorithm>
#include <cstring>

#include "import/bake.hpp"
#include "platform/diag.hpp"
#include "sim/engine/model_tables.hpp"

namespace ruv::import {

namespace {

using sim::GameId;

// A candidate's checks: the reason it is refused, or none.
std::optional<std::string> candidate_refusal(GameId game, std::span<const uint8_t> table) {
  // The parsed rows are thrown away. The simulation's own reader serves as the check, so a table
  // accepted here is one it can read.
  if (sim::is_vn2(game)) {
    Result<std::vector<sim::Vn2SpriteRow>> rows = sim::read_vn2_model_table(table);
    if (!rows.ok()) return rows.error().message;
  } else {
    Result<std::vector<sim::Vn1SpriteRow>> rows = sim::read_vn1_model_table(table);
    if (!rows.ok()) return rows.error().message;
  }
  return std::nullopt;
}

std::string file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool ends_with_exe(std::string_view path) {
  // Without this test size() - 4 would wrap for a short name and substr would throw.
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  // Only ASCII letters are raised, independent of the locale, so "run.exe" matches as well.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return tail == ".EXE";
}

// One executable searched: its table, or why it has none.
struct ExeResult {
  // When this is set, reason is empty.
  std::optional<ModelTableSource> table;
  std::string reason;
};

ExeResult search_exe(const GameSource& source, GameId game, const std::string& path) {
  // Tested before reading, so that an absent file gets its own wording instead of a read error.
  if (!source_file_exists(source, path)) return {std::nullopt, "not in the install"};
  Result<std::vector<uint8_t>> exe = read_source_file(source, path);
  if (!exe.ok()) return {std::nullopt, exe.error().message};
  Result<FoundModelTable> found = find_model_table(game, *exe);
  if (!found.ok()) return {std::nullopt, found.error().message};
  return {ModelTableSource{path, {file_name_of(path), sha256_hex(*exe)}, std::move(found->bytes)}, {}};
}

std::string missing_note(GameId game, const std::string& reasons) {
  return "note: " + std::string(sim::to_string(game)) + ": no model table found (" + reasons +
         ") — world bundles written without models.bin; its levels will not load\n";
}

}  // namespace

Result<FoundModelTable> find_model_table(GameId game, std::span<const uint8_t> exe) {
  const size_t table_bytes = sim::model_table_bytes(game);
  // Every refusal is counted, but only the first one's text is kept for the message.
  size_t refused = 0;
  std::string first_reason;
  // Every lead row starts with a u16 sprite number 8 (bytes 08 00).
  for (size_t at = 0; at + 1 < exe.size(); ++at) {
    // Jumps straight to the next byte 08, which spares the lead-row test on all other offsets.
    // After a refusal the loop resumes one byte further on, so overlapping candidates are tried
    // too.
    const void* hit = std::memchr(exe.data() + at, 0x08, exe.size() - at);
    if (hit == nullptr) break;
    at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - exe.data());
    if (!sim::model_table_lead_at(game, exe, at)) continue;
    std::optional<std::string> reason;
    // The offset lies inside the file, so the subtraction cannot wrap. This test must precede
    // subspan, which requires the whole table to be present.
    if (exe.size() - at < table_bytes) {
      reason = "cut by the end of the file";
    } else {
      reason = candidate_refusal(game, exe.subspan(at, table_bytes));
      if (!reason) return FoundModelTable{at, {exe.begin() + static_cast<std::ptrdiff_t>(at),
                                               exe.begin() + static_cast<std::ptrdiff_t>(at + table_bytes)}};
    }
    if (refused++ == 0) first_reason = "the first at offset " + std::to_string(at) + ": " + *reason;
  }
  // Three refusals give, for example, "3 candidates refused, the first at offset 4096: " and the
  // reason.
  if (refused == 0) return make_error("no row pattern");
  return make_error(std::to_string(refused) + (refused == 1 ? " candidate" : " candidates") + " refused, " +
                    first_reason);
}

ModelTableSearch search_model_table(const GameSource& source, GameId game) {
  std::string notes;
  ModelTableSearch search = search_model_table(source, game, notes);
  if (!notes.empty()) platform::write_stderr(notes);
  return search;
}

ModelTableSearch search_model_table(const GameSource& source, GameId game, std::string& notes) {
  ModelTableSearch search;
  const auto add_reason = [&](const std::string& path, const std::string& reason) {
    if (!search.reasons.empty()) search.reasons += "; ";
    search.reasons += path + ": " + reason;
  };
  if (!sim::is_vn2(game)) {
    // Both files are searched even when the first holds a table, because the comparison below
    // needs the two.
    ExeResult main = search_exe(source, game, "VASKEL.EXE");
    ExeResult expansion = search_exe(source, game, "UMBRIN.EXE");
    if (main.table && expansion.table && main.table->bytes != expansion.table->bytes) {
      notes += "note: " + std::string(sim::to_string(game)) +
               ": VASKEL.EXE and UMBRIN.EXE hold different model tables; VASKEL.EXE's is used\n";
    }
    if (main.table) {
      search.table = std::move(main.table);
    } else if (expansion.table) {
      search.table = std::move(expansion.table);
    } else {
      add_reason("VASKEL.EXE", main.reason);
      add_reason("UMBRIN.EXE", expansion.reason);
    }
  } else {
    // The listing's order decides which executable wins, as the first hit ends the loop. Reasons
    // from files tried earlier remain even then, so callers must test table, not whether reasons
    // is empty.
    for (const std::string& path : list_source_dir(source)) {
      if (!ends_with_exe(path)) continue;
      ExeResult exe = search_exe(source, game, path);
      if (exe.table) {
        search.table = std::move(exe.table);
        break;
      }
      add_reason(path, exe.reason);
    }
    // Keeps the note from showing empty brackets when there was nothing to search.
    if (!search.table && search.reasons.empty()) search.reasons = "no .EXE file in the install";
  }
  if (!search.table) notes += missing_note(game, search.reasons);
  return search;
}

}  // namespace ruv::import
