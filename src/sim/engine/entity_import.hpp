#pragma once
// The retail entity import: one thing record of a capture, in its wide form (capture_image.hpp),
// converted into the engine's Entity. Slot numbers inside the record (mail sources, links, owners)
// pass through the caller's slot map; `type_row` is stored as the entity's type byte. The map links
// next20 and prev22 are always 0: the caller links the entity.
#include <cstdint>

#include "sim/engine/capture_image.hpp"
#include "sim/engine/entity.hpp"
#include "sim/fn_ref.hpp"

namespace ruv::sim {

using SlotMap16 = FnRef<uint16_t(uint16_t)>;

Entity import_vn1_entity(const Vn1WideThing& record, uint8_t type_row, SlotMap16 remap);
// `slot` is the entity's own slot, its owner when the record names none.
Entity import_vn2_entity(const Vn2WideThing& record, uint16_t slot, uint8_t type_row, SlotMap16 remap);

// The second game's flag word of a record's flags F (class C, model M).
uint32_t import_vn2_flags(uint32_t f, uint8_t c, uint8_t m);

}  // namespace ruv::sim
