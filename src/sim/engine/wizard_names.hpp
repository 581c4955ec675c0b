#pragma once
// The names shown for wizard numbers 0..7: one table for the first game and its expansion, one
// for the second.
#include <array>
#include <string_view>

#include "sim/game_id.hpp"

namespace ruv::sim {

const std::array<std::string_view, 8>& wizard_name_table(GameId game);

}  // namespace ruv::sim
