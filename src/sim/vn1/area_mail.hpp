#pragma once
// Area mail: one poster (a blast, a fire, a pulse, a missile) posts the same amount on one channel
// to every entity and every wizard seat whose box meets its own. Candidates come from the map
// cells around the poster, the castles of the wizard chain and, in the second game, the castle
// pads of the building chain; the box tests confirm them. There is no falloff with distance.
#include <cstdint>

#include "sim/engine/sound.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Posts `amount` on `channel` (0..5) from the poster, whose owner tag is the mail's source.
// Without a context no seat receives anything. scenery_tenth: scenery of model 0 gets a tenth;
// mark_castles: every castle the castle pass meets gets f50 = 30 (and the pad pass is skipped).
// `site` is printed by the seat trace line. Returns the number of mail slots written.
//
// RUV_AREA_TRACE (looked up at every castle post) prints an "[area]" line per castle post; the
// RUV_MAIL_TRACE range prints "[mail] ... AREA poster" for the RUV_MAIL_SLOT entity and
// "^player-post" for every channel-0 seat post.
uint32_t deliver_area_mail(World& world, uint16_t poster, int channel, int32_t amount, const TickContext* context,
                           bool scenery_tenth, bool mark_castles, CallSite site = CallSite::current());

}  // namespace ruv::sim
