/*
 * Finds the game program beside the running executable, picks a working folder and runs the
 * program as a child. Failures of the launcher itself go through launcher_fail, which keeps the
 * terminal open until Enter; a child that ran has its exit status passed back with no pause.
 */
#include "launcher/launcher.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/diag.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace ruv::launcher {

namespace {

// Reports the failure, waits for the user to press Enter (whatever standard input gives is
// accepted) and gives the exit code 1.
int launcher_fail(std::string_view message) {
  platform::write_stderr("vivivide launcher: " + std::string(message) + "\n");
  platform::write_stderr("press Enter to close\n");
  // End of input ends the wait too, so a closed standard input cannot hang the launcher.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
  return 1;
}

}  // namespace

bool looks_like_game_root(const std::filesystem::path& folder) {
  return platform::entry_info(folder / "gamedata").kind == platform::PathKind::directory ||
         platform::entry_info(folder / "baked").kind == platform::PathKind::directory ||
         platform::entry_info(folder / "vivivide.json").kind == platform::PathKind::file;
}

int launcher_main(std::string_view game_id, std::span<const std::string> argv) {
  Result<std::filesystem::path> self = platform::executable_path();
  if (!self || !self->has_parent_path()) return launcher_fail("cannot locate this launcher's own directory");
  const std::filesystem::path own_dir = self->parent_path();

  const std::filesystem::path program = own_dir / kGameProgram;
  // path_kind follows links, so a link to the program is accepted here, unlike the links
  // looks_like_game_root ignores.
  if (platform::path_kind(program) == platform::PathKind::none)
    return launcher_fail(program.string() +
                         " not found — this launcher must sit in the same folder as the vivivide binary it starts");

  std::vector<std::string> args = {program.string(), "--campaign", std::string(game_id)};
  // argv[0] is the launcher's own name and is skipped; the test for empty keeps begin() + 1 valid.
  if (!argv.empty()) args.insert(args.end(), argv.begin() + 1, argv.end());

  std::optional<std::filesystem::path> cwd;
  Result<std::filesystem::path> here = platform::current_directory();
  if (!here || !looks_like_game_root(*here)) cwd = own_dir;

  Result<platform::ChildExit> ran = platform::run_child(program, args, cwd);
  if (!ran) return launcher_fail("failed to launch " + program.string() + ": " + ran.error().message);
  // A child ended by signal 11 gives 139, as a shell would report it.
  return ran->signalled ? 128 + ran->code : ran->code;
}

}  // namespace ruv::launcher
