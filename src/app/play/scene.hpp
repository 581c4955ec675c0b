#pragma once
// The scene set-up: keeps the level's presentation that does not move between ticks in step with
// its World. It prints the deaths the World recorded since the last run, copies edited terrain
// back into the level's terrain record, rebuilds the level's lists (sprites, map dots and stamps,
// map icons, trigger areas, objective marks, the rival tags) when the World's entities or the
// fire or lightning setting changed, and hands them to the renderer with the overhead map, which
// is drawn again at most once per tick.
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "app/play/app.hpp"
#include "present/thing_views.hpp"

namespace ruv::app {

// One run: at every session start and restart, after a restore, and in every play frame after the
// ticks.
void setup_scene(App& app);

// Draws the map icons of the views' sprite classes not yet in the level's icon caches into the
// level's UI atlas: class 2 (subtypes 1-3 in the first game, 1-2 in the second), class 10 subtypes
// 34 and 40, classes 12 and 15. True when at least one icon was added. Nothing without the level's
// world sprites or UI atlas.
bool rebuild_hud_ui(LoadedLevel& level, const present::ModelRows& rows, std::span<const sim::RenderThing> views);

// The level's map dots and stamps from the World's render view (the view's entity dots, terrain
// and item stamps; the icons drawn first when marker icons are on), by the marker-icon, jar-spell
// and owned-building settings. True when icons were added to the level's UI atlas.
bool rebuild_map_lists(LoadedLevel& level, const sim::World& world, std::span<const sim::RenderThing> view,
                       const present::ModelRows& rows, const RenderConfig& cfg, uint64_t tick);

// The sprite classes drawn as map icons rather than dots: with marker icons on, the class-2,
// class-10 subtype 40 and subtype 34 caches, and the jar cache unless jar spells are shown.
std::unordered_set<uint16_t> merge_level_id_sets(const LoadedLevel& level, bool expose_jar_spells,
                                                 bool map_marker_icons);

// One frame of the level's mist sources: each fades in while rising and out while falling, by dt
// over 1.2 s, and a falling one that has faded out is dropped; the rest, as the renderer shows them.
std::vector<render::SightEffector> fade_sight_effectors(std::vector<SightEffectorState>& effectors, float dt);

}  // namespace ruv::app
