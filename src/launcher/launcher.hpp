#pragma once
// The launcher programs: each starts the game program that sits in its own folder with the
// campaign of one game, passes its own arguments on, waits for it and ends with its exit code.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace ruv::launcher {

// The game program's file name in the launcher's folder (this platform's programs carry no ".exe").
inline constexpr std::string_view kGameProgram = "vivivide";

// Whether the folder holds a directory "gamedata", else a directory "baked", else a regular file
// "vivivide.json". A link does not count, nor does an entry that cannot be examined.
bool looks_like_game_root(const std::filesystem::path& folder);

// Runs the game program with "--campaign", `game_id` and the launcher's arguments after its own
// name (`argv`), in the current folder when it looks like a game root, else in the launcher's
// folder. Returns the game program's exit code (128 + the signal when a signal ended it), or 1
// after reporting a failure of the launcher itself and waiting for Enter.
int launcher_main(std::string_view game_id, std::span<const std::string> argv);

}  // namespace ruv::launcher
