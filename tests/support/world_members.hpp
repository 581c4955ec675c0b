#pragma once
// Member-by-member comparison of two sessions: every member of the SimSession, of its World and of
// the World's engine globals, each by its name. The member lists fail to compile when a member is
// added to or removed from one of the three records, so a new member cannot slip past the
// comparison. Members whose type compares equal by design (the recycle-scan memo and the live-slot
// index, both derived from the pool) never differ here.
#include <string>
#include <vector>

#include "sim/session.hpp"

namespace ruv::test {

// The names of the members that differ, in declaration order: "g.castle_reg[2]: 0 != 17",
// "player[1]", "g.ent[40].f26: 0 != 1", "tick". A vector member names its first differing index
// (or its two lengths); the entity pool names each differing field of the first few slots.
std::vector<std::string> world_member_diffs(const sim::World& a, const sim::World& b);
std::vector<std::string> session_member_diffs(const sim::SimSession& a, const sim::SimSession& b);

}  // namespace ruv::test
