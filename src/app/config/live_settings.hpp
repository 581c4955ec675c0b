#pragma once
// Live setting changes: a key whose value was just written into the App's configuration takes
// effect at once in the renderer, the audio, the running World and the recording; one key is
// saved back into the configuration file; the gameplay options reach a freshly built World.
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "app/level/level_load.hpp"
#include "app/play/app.hpp"
#include "formats/json.hpp"
#include "render/records.hpp"

namespace ruv::app {

// The level's marks on the overhead map: its map dots, and its trigger areas while
// render.debug.map_trigger_areas is on.
render::MapOverlay level_map_records(const LoadedLevel& level, const Config& config);

// Makes the change of `key` take effect. A preset key applies each key it governs. Under netplay
// a session-rule key reverts to the host's rules with a notice instead. Never fails: what is
// missing (renderer, audio, level, session) is skipped.
void apply_setting(App& app, std::string_view key);

// Writes the value of `key` into the configuration file, keeping every other member of the file
// (unknown ones too): pretty, keys sorted, one final newline. Nothing under netplay for a
// session-rule key. A file that exists but cannot be read, parsed or is no object is left as it
// is; a write failure is noted.
void save_config(App& app, std::string_view key);

// The menu's save: a preset saves each key it governs, the game speed is never saved, every other
// key is saved by save_config.
void save_config_from_menu(App& app, std::string_view key);

// Drains the launcher's changed keys: each applied and, when it is a settings row, saved as the
// menu saves. Nothing without a launcher screen.
void on_settings_menu_change(App& app);

// The per-seat flight models of a netplay start reach the session, and the World options block
// is written with the combined lunge byte on when any seat flies the enhanced altitude model.
// Nothing without seat models or a level.
void push_options_to_world(App& app);

// The sound-effect, music and speech volumes of the configuration reach the audio system.
void apply_audio_volumes(App& app);

// Keeps name → value for the next recorded tick row while a recording runs or waits to start;
// otherwise drops it.
void note_live_option(App& app, const std::string& name, formats::JsonValue value);

}  // namespace ruv::app
