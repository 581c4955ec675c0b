/*
 * Picks one of two constant eight-name tables by game and returns it by reference; the tables live
 * as long as the program, and callers must keep their index below 8.
 */
#include "sim/engine/wizard_names.hpp"

namespace ruv::sim {
namespace {

constexpr std::array<std::string_view, 8> kFirstGameNames = {"Orvan", "Teska", "Malbor", "Quillet",
                                                             "Derrow", "Isenna", "Barrik", "Velm"};
constexpr std::array<std::string_view, 8> kSecondGameNames = {"Corvane", "Hesk", "Ulmira", "Pardo",
                                                              "Sivret", "Lotha", "Gandrel", "Ymber"};

}  // namespace

const std::array<std::string_view, 8>& wizard_name_table(GameId game) {
  return is_vn2(game) ? kSecondGameNames : kFirstGameNames;
}

}  // namespace ruv::sim
