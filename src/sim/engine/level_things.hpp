#pragma once
// Routines of the level population for single classes: the second game's class-14 constructor
// (cave and riser strokes, markers, scrolls) and the post-steps that copy a level row's words or a
// spell-table level row into the entity just made. The population decides when each runs; the
// slot handed to a post-step is inside the pool.
#include <cstdint>
#include <optional>

#include "sim/engine/tables.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// A class-14 entity of model m (0..5) at (x, y, z), linked; `row_word` is the row's dis_id (low
// 16 bits) and swi_sz (high 16 bits). None for a model-2 pillar outside a cave or a full pool.
std::optional<uint16_t> spawn_class14_thing(World& world, uint8_t model, uint32_t row_word, uint16_t x, uint16_t y,
                                            int16_t z);

// Class-11 post-step: key, box extents from the low byte of swi_sz, height 4096, life, flag 0.
void arm_level_switch(World& world, uint16_t slot, uint16_t swi_sz, uint16_t swi_id);
// First-game class-12 post-step: the state raised by the low byte of swi_id; above 2 the token is
// a free one (state - 3, sprite 280, flag bit 18).
void adjust_level_token_state(World& world, uint16_t slot, uint16_t swi_id);
// Class-10 model-54 post-step: f26 and the life from the level.
void set_model54_level(World& world, uint16_t slot, uint16_t swi_id);

// Spell-row post-steps: f140 from the amount word of spell row s at level min(parent, 2), and the
// life field(s) of the model from its mode byte. A spell table of s rows or fewer leaves the
// entity as it is. apply_level_spell_row takes the models 9, 11 and 15.
void apply_level_spell_row(World& world, uint16_t slot, uint8_t model, uint16_t parent, uint16_t child);
void apply_level_spell_row_m17(World& world, uint16_t slot, uint16_t parent, uint16_t child);
void apply_level_spell_row_m22(World& world, uint16_t slot, uint16_t parent, uint16_t child);
void apply_level_spell_row_m67(World& world, uint16_t slot, uint16_t parent, uint16_t child);
void apply_level_spell_row_m71(World& world, uint16_t slot, uint16_t parent, uint16_t child);

// Class-10 models 84 and 85: moved to the cell corner for a switched row, dest_x and z from the row.
void place_level_cave_piece(World& world, uint16_t slot, const LevelTableRow& row);

}  // namespace ruv::sim
