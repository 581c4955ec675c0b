#!/usr/bin/env python3
"""Walks written snapshots row by row (session block, identity and chassis, flight tier, feature
state, World body, frame), written from the format's tables, as an independent length check:
every snapshot must end exactly where the walk ends. Then builds one table of hostile variants of
each snapshot (wrong magic and version, bytes outside an enumeration or Option, trailing bytes, a
cut at every field boundary and inside every multi-byte field, counts beyond the input, and each
refusal the reader adds: plane and list lengths, slots outside the pool, looping cell lists, wizard
numbers above 7, a bad height map) and checks through snapshot_dump that each is refused with the
expected text and leaves the session exactly as it was.

usage: snapshot_walk.py <snapshot_dump> <scratch dir>
"""
import os
import struct
import subprocess
import sys

ENDS = "snapshot ends mid-field"


class Walk:
    def __init__(self, data):
        self.d = data
        self.p = 0
        self.fields = []  # (offset, width, label)
        self.marks = {}   # label -> offset of its first occurrence

    def take(self, width, label):
        if self.p + width > len(self.d):
            raise ValueError("snapshot ends inside %s at %d" % (label, self.p))
        at = self.p
        self.fields.append((at, width, label))
        self.marks.setdefault(label, at)
        self.p += width
        return int.from_bytes(self.d[at:at + width], "little")

    def u8(self, label): return self.take(1, label)
    def u16(self, label): return self.take(2, label)
    def u32(self, label): return self.take(4, label)
    def u64(self, label): return self.take(8, label)

    def enum(self, label, top):
        v = self.u8(label)
        assert v <= top, "%s %d out of range" % (label, v)
        return v

    def option(self, label):
        tag = self.u8(label)
        assert tag in (0, 1), "%s tag %d" % (label, tag)
        return tag == 1

    def count(self, label, min_elem):
        n = self.u32(label)
        assert n * min_elem <= len(self.d) - self.p, "%s count %d" % (label, n)
        return n

    def blob(self, label, n):
        """A run of raw bytes, recorded as one field."""
        if n:
            self.take(n, label)

    def byte_string(self, label):
        n = self.count(label, 1)
        self.blob(label + ".bytes", n)
        return n


def walk_entity(w):
    for name, width in [("rand", 4), ("max_life", 4), ("act_life", 4), ("flags", 4), ("next20", 2), ("prev22", 2),
                        ("id24", 2), ("f38", 2), ("f40", 2), ("f46", 2), ("f50", 2), ("f68", 1), ("f69", 1)]:
        w.take(width, "ent." + name)
    for _ in range(6):
        w.u32("ent.mail.amt")
        w.u16("ent.mail.src")
    for name, width in [("f144", 2), ("f26", 2), ("f2e", 2), ("f28", 2), ("f30", 2), ("f32", 2), ("f44", 2),
                        ("f34", 2), ("f36", 2), ("f52", 2), ("f54", 2), ("f56", 2), ("f58", 2), ("f59", 1),
                        ("f63", 1), ("class64", 1), ("model65", 1), ("f66", 1), ("f67", 1), ("f70", 1), ("f71", 1),
                        ("x", 2), ("y", 2), ("z", 2), ("f78", 2), ("f80", 2), ("f82", 2), ("f84", 2),
                        ("type86", 2), ("frame88", 1), ("frames89", 1), ("f126", 2), ("f128", 2), ("f130", 2),
                        ("f136", 4), ("f140", 4), ("f146", 2), ("type", 1), ("w", 2), ("dest_x", 2),
                        ("dest_y", 2), ("site_z", 2)]:
        w.take(width, "ent." + name)


def walk_spellbook(w, label):
    w.blob(label + ".tokens", 52)
    w.blob(label + ".earned", 104)
    w.blob(label + ".granted", 104)
    w.blob(label + ".reached", 26)
    w.blob(label + ".level", 26)
    w.u8(label + ".hand0")
    w.u8(label + ".hand1")
    w.blob(label + ".caps", 26)


def walk_seat_record(w):
    for _ in range(5):
        w.u32("seat.word")
    for _ in range(2):
        if w.option("seat.hand"):
            w.u8("seat.hand.spell")
    w.blob("seat.ring", 48)
    for _ in range(6):
        w.u8("seat.flag")
    w.u8("seat.roll")
    w.u8("seat.flag7")
    w.u8("seat.boost_lock")
    w.u8("seat.byte")
    w.u8("seat.byte")
    w.u32("seat.boost")
    if w.option("seat.position"):
        w.blob("seat.position.xyz", 6)
    w.u32("seat.life")
    w.u16("seat.u16")
    w.u16("seat.regen")
    w.u32("seat.i32")
    w.enum("seat.life_state", 2)
    w.u16("seat.u16")
    w.u16("seat.f26")
    w.blob("seat.flags_a", 24)
    w.blob("seat.flags_b", 24)
    w.u8("seat.last_byte")
    w.u8("seat.summary_flag")
    w.u32("seat.last_i32")


def walk_rival_vn1(w):
    w.u8("vn1rival.wizard_number")
    w.u16("vn1rival.wizard")
    for label, n in [("words_a", 48), ("values", 96), ("flags_a", 24), ("flags_b", 24), ("words_b", 48),
                     ("words_c", 48)]:
        w.blob("vn1rival." + label, n)
    for _ in range(3):
        w.u32("vn1rival.purse")
    for _ in range(3):
        w.u16("vn1rival.u16")
    w.enum("vn1rival.goal", 9)
    w.blob("vn1rival.hate", 16)
    w.blob("vn1rival.flags8", 8)
    w.u16("vn1rival.u16")
    w.u8("vn1rival.flag")
    w.u16("vn1rival.target")
    w.u16("vn1rival.target_id")
    w.u16("vn1rival.point")
    w.u16("vn1rival.point")
    for _ in range(4):
        w.u16("vn1rival.u16")
    w.u8("vn1rival.flag")
    w.u16("vn1rival.u16")
    w.u16("vn1rival.u16")
    w.u32("vn1rival.i32")
    for _ in range(5):
        w.u8("vn1rival.flag")


def walk_rival_vn2(w):
    w.u8("vn2rival.wizard_number")
    w.u16("vn2rival.wizard")
    walk_spellbook(w, "vn2rival.book")
    w.blob("vn2rival.flags26", 26)
    w.blob("vn2rival.words26", 52)
    for _ in range(4):
        w.u32("vn2rival.i32")
    for _ in range(4):
        w.u16("vn2rival.u16")
    w.enum("vn2rival.goal", 10)
    w.blob("vn2rival.hate", 16)
    w.blob("vn2rival.flags8", 8)
    w.u16("vn2rival.u16")
    w.u8("vn2rival.flag")
    w.u16("vn2rival.target")
    w.u16("vn2rival.u16")
    w.u16("vn2rival.point")
    w.u16("vn2rival.point")
    w.u16("vn2rival.u16")
    for _ in range(5):
        w.u8("vn2rival.byte")
    w.u16("vn2rival.speed")
    w.u16("vn2rival.u16")
    w.u16("vn2rival.u16")
    if w.option("vn2rival.launch"):
        w.u16("vn2rival.launch.u16")
        w.u32("vn2rival.launch.u32")
        w.u8("vn2rival.launch.u8")
    w.u8("vn2rival.flag")
    w.u8("vn2rival.flag")
    w.u16("vn2rival.u16")
    for _ in range(4):
        w.u8("vn2rival.flag")


def walk_feature_state(w, seats):
    for plane in ("height", "type", "shading", "angle", "ceiling"):
        w.byte_string("plane." + plane)
    n = w.count("map_entity.count", 2)
    for _ in range(n):
        w.u16("map_entity")
    n = w.count("ent.count", 145)
    for _ in range(n):
        walk_entity(w)
    n = w.count("slot_gen.count", 4)
    w.blob("slot_gen", 4 * n)
    n = w.count("free.count", 2)
    for _ in range(n):
        w.u16("free")
    w.u32("rand")
    w.u16("pseudo")
    w.blob("spawn_count", 20)
    for _ in range(seats * 6):
        w.u32("player_mail.amt")
        w.u16("player_mail.src")
    for _ in range(seats):
        w.u64("player_damage")
    w.u16("erupting")
    w.u16("plume")
    for _ in range(seats):
        w.u16("player_knock")
        w.u16("player_knock")
    for _ in range(seats):
        w.u8("vn2_debuffs")
        w.u8("vn2_debuffs")
    w.blob("rival_ents", 16)
    w.blob("vn2_life_scale", 16)
    for _ in range(seats):
        w.u16("player_aggro")
    w.blob("rival_wanted", 16)
    for label, width in [("player_invisible", 1), ("player_rebound_reg", 1), ("kills", 4), ("shots", 4),
                         ("hits", 4), ("player_danger", 2), ("banked_houses", 4), ("castle_alert", 1),
                         ("player_alert", 1), ("balloon_alert", 1)]:
        for _ in range(seats):
            w.take(width, label)
    w.u8("tick_byte")
    w.u8("tick_byte")
    w.u32("exhausted")
    w.u8("verb_fallbacks")
    n = w.count("misfits.count", 8)
    for _ in range(n):
        w.u16("misfit")
        w.u16("misfit")
        w.u32("misfit")
    n = w.count("sounds.count", 10)
    for _ in range(n):
        w.u8("sound.id")
        w.blob("sound.xyz_entity", 8)
        w.u8("sound.flag")
    w.u8("terrain_dirty")
    w.u8("vn2_night_shade")
    w.blob("vn2_spawn_ord", 32)
    for _ in range(seats):
        w.u32("vn2_player_drain")
    w.u32("vn2_rival_leech")
    for label in ("vn2_scrolls", "vn2_spell_tokens"):
        for _ in range(seats):
            w.u32(label)
    n = w.count("vn2_cast_xp.count", 8)
    w.blob("vn2_cast_xp", 8 * n)
    n = w.count("vn2_ladder_sync.count", 2)
    w.blob("vn2_ladder_sync", 2 * n)
    n = w.count("vn2_steal_mail.count", 3)
    w.blob("vn2_steal_mail", 3 * n)

    def slot_map(label):
        n = w.count(label + ".count", 4)
        keys = []
        for _ in range(n):
            keys.append(w.u16(label + ".key"))
            w.u16(label + ".value")
        assert keys == sorted(keys), "%s keys not ascending" % label

    slot_map("vn2_aura_claim")
    slot_map("vn2_wanted")
    for _ in range(seats):
        w.u32("vn2_rebound_precise")
    slot_map("vn2_allied")
    n = w.count("vn2_castle_research.count", 16)
    w.blob("vn2_castle_research", 16 * n)
    for label in ("vn1_guard_reg", "vn1_balloon_reg"):
        n = w.count(label + ".count", 6)
        for _ in range(n):
            w.u16(label + ".key")
            m = w.count(label + ".list", 2)
            for _ in range(m):
                w.u16(label + ".slot")
    for _ in range(seats):
        w.u8("human_seat")


def walk_body(w, seats):
    walk_feature_state(w, seats)
    n = w.count("objectives.count", 13)
    for _ in range(n):
        w.u8("objective.kind")
        w.u32("objective.value")
        w.u16("objective.x")
        w.u16("objective.y")
        w.u8("objective.active")
        w.u8("objective.byte")
        w.u8("objective.once")
        if w.option("objective.target"):
            w.u16("objective.target.value")
    w.u32("objective_word")
    n = w.count("stage_rows.count", 18)
    w.blob("stage_rows", 18 * n)
    n = w.count("stage_watch.count", 5)
    for _ in range(n):
        w.u16("stage_watch.thing")
        w.u8("stage_watch.row")
        w.u16("stage_watch.value")
    n = w.count("stage_pair.count", 3)
    for _ in range(n):
        w.u16("stage_pair.thing")
        w.u8("stage_pair.row")
    w.u16("objective_countdown")
    w.u8("objective_byte")
    if w.option("music_cue"):
        w.u8("music_cue.value")
    w.u8("doomsday_flag")
    w.u32("vn2_frame")
    w.u16("doomsday_timer")
    for _ in range(4):
        w.u8("world_flag")
    n = w.count("level_table.count", 20)
    for _ in range(n):
        w.blob("level_row", 20)
    w.u8("terrain_dirty_flag")
    w.u8("terrain_dirty_flag")
    for _ in range(seats):
        if w.option("cast_row"):
            w.u32("cast_row.a")
            w.u32("cast_row.b")
            if w.option("cast_row.c"):
                w.u32("cast_row.c.value")
    for _ in range(seats):
        w.u8("casting_flag")
    for _ in range(seats):
        if w.option("launch_target"):
            w.u16("launch_target.value")
    for _ in range(seats):
        w.u8("drive_latch")
    if seats:
        for _ in range(seats):
            walk_seat_record(w)
    n = w.count("vn1_rivals.count", 1)
    for _ in range(n):
        walk_rival_vn1(w)
    n = w.count("vn2_rivals.count", 1)
    for _ in range(n):
        walk_rival_vn2(w)
    w.blob("kill_tally", 128)
    for _ in range(seats):
        w.u16("seat_position")
        w.u16("seat_position")
        w.u16("seat_position")
    w.byte_string("rival_bytes")
    for _ in range(seats):
        if w.option("duel"):
            w.u16("duel.a")
            w.u16("duel.b")
            w.u32("duel.c")
    for _ in range(seats):
        if w.option("spell_effect"):
            w.u16("spell_effect.a")
            w.u32("spell_effect.b")
            w.u8("spell_effect.c")
    for _ in range(seats):
        walk_spellbook(w, "book")
    for _ in range(seats):
        w.blob("vn1_caps", 24)
    for _ in range(8):
        if w.option("start_marker"):
            w.u16("start_marker.x")
            w.u16("start_marker.y")
    w.u16("vn1_objective_word")
    for _ in range(seats):
        w.u16("vn1_objective_count")
    for _ in range(seats):
        w.u8("objective_flag")
    w.u8("spell_flag")
    assert w.u8("constant") == 1
    for _ in range(seats * 4):
        w.u8("latch_pair")
    for _ in range(seats):
        if w.option("anchor"):
            w.blob("anchor.value", 12)
    for _ in range(3):
        w.u8("world_latch")
    for _ in range(seats):
        if w.option("tracked"):
            w.u8("tracked.kind")
            w.u32("tracked.u32")
            w.u16("tracked.u16")
            w.u16("tracked.u16")
            w.u8("tracked.kind2")
            w.blob("tracked.words", 8)
    if w.option("seat_option"):
        w.u8("seat_option.value")
    for _ in range(seats):
        w.u8("spell_flag_seat")
    w.blob("world_bytes", 8)
    for _ in range(seats):
        w.blob("ring_counters", 96)
    w.u32("grant_mode")
    w.u8("latch")
    w.u8("latch")
    w.u32("frame_counter")
    w.u32("stats.header")
    w.blob("stats.block", 104)
    w.blob("stats.counters", 36)
    n = w.count("stats.pending.count", 4)
    for _ in range(n):
        w.u16("stats.pending")
        w.u16("stats.pending")
    w.u8("stats.flag")
    w.blob("stats.tail", 20)
    walk_world_tail(w, seats)


def walk_world_tail(w, seats):
    w.u32("tail.crt_rand")
    w.u16("tail.seg_residue.word")
    w.u32("tail.seg_residue.a")
    w.u32("tail.seg_residue.b")
    w.u16("tail.aim_latch")
    w.blob("tail.pred_axis", 6)
    n = w.count("tail.spare_list.count", 2)
    for _ in range(n):
        w.u16("tail.spare_list")
    for label, width in [("tail.slow", 4), ("tail.hurl", 6), ("tail.roll", 2), ("tail.vaskel_stall", 1),
                         ("tail.cast_pose", 12), ("tail.warp_row", 6), ("tail.seat_bit12", 1),
                         ("tail.seat_pair_c", 6), ("tail.human_yaw", 2), ("tail.seat_flags", 4),
                         ("tail.grip_pull", 4)]:
        for _ in range(seats):
            w.take(width, label)
    w.blob("tail.puff_anchor", 6)
    w.u8("tail.doom_ring")
    w.u8("tail.doom_sink")
    w.blob("tail.doom_beams", 10)
    w.u8("tail.exit_request")
    w.u8("tail.extra_prey")
    w.u8("tail.rebuild_countdown")
    w.blob("tail.cheat_bytes", 2)
    n = w.count("tail.token_hands.count", 3)
    for _ in range(n):
        w.u16("tail.token_hands.token")
        w.u8("tail.token_hands.hand")
    n = w.count("tail.entity_extras.count", 13)
    for _ in range(n):
        w.u16("tail.entity_extras.slot")
        w.u32("tail.entity_extras.value")
        w.blob("tail.entity_extras.words", 6)
        w.u8("tail.entity_extras.spare")
    for _ in range(8):
        w.u16("tail.castle_reg")
    for _ in range(seats):
        w.u8("tail.banished")
        w.u8("tail.ghost")
    for label, width in [("tail.seat_fallback", 6), ("tail.spin", 2), ("tail.whirl", 26), ("tail.deflect_debit", 4),
                         ("tail.mobilize", 4)]:
        for _ in range(seats):
            w.blob(label, width)
    w.u32("tail.whirl_roll_count")
    n = w.count("tail.recycle.count", 2)
    for _ in range(n):
        w.u16("tail.recycle")
    for label, width in [("tail.pose_prev", 6), ("tail.yaw_prev", 2), ("tail.start_z", 2), ("tail.step_result", 8),
                         ("tail.seat_view", 18), ("tail.player_vel", 4)]:
        for _ in range(seats):
            w.blob(label, width)
    w.u8("tail.level_won")
    w.u8("tail.carry_ended")
    w.blob("tail.flood_carried_seat", 6)
    w.blob("tail.residue_latch", 21)
    for chain in ("ball", "wiz", "proj", "bldg", "paint"):
        n = w.count("tail.%s_chain.count" % chain, 2)
        for _ in range(n):
            w.u16("tail.%s_chain" % chain)
        w.u64("tail.%s_chain.cursor" % chain)
    chains = w.count("tail.mob_chains.count", 4)
    for _ in range(chains):
        n = w.count("tail.mob_chain.count", 2)
        for _ in range(n):
            w.u16("tail.mob_chain")
    n = w.count("tail.mob_cursors.count", 8)
    assert n == chains, "%d cursors for %d chains" % (n, chains)
    for _ in range(n):
        w.u64("tail.mob_cursor")
    n = w.count("tail.bolt_fx.count", 14)
    for _ in range(n):
        w.blob("tail.bolt_fx", 14)
    n = w.count("tail.volcano_blind.count", 2)
    for _ in range(n):
        w.u16("tail.volcano_blind")


def walk_session(w):
    assert w.u32("magic") == 0x534C424F
    assert w.u32("version") == 32
    world = w.u8("presence")
    seats = 1
    if world:
        w.enum("identity.game", 2)
        w.u32("identity.table")
        seats = w.u32("identity.seats")
        for label in ("chassis.pool_slots", "chassis.level_table_slots", "chassis.bucket_models"):
            w.u32(label)
        w.u16("chassis.win_streak_ticks")
        w.u32("chassis.awake_gate_sq")
        w.enum("chassis.rand_width", 1)
        for name, top in [("Awake", 1), ("Movement", 1), ("Targeting", 2), ("Damage", 1), ("Objective", 1),
                          ("Corpse", 1), ("CommitGate", 1), ("Flight", 1)]:
            w.enum("verb." + name, top)
        w.pool = w.u32("chassis.pool_size")
        w.u32("chassis.terrain_size")
        w.u8("chassis.cave")
    w.u64("tick")
    for _ in range(seats):
        for _ in range(9):
            w.u32("flight_state")
    for _ in range(seats):
        w.enum("thrust_model", 1)
    for _ in range(seats):
        w.enum("altitude_model", 1)
    for _ in range(seats):
        w.blob("pose", 27)
    for _ in range(seats):
        w.blob("controller", 10)
        w.u16("controller.water")
        w.u8("controller.under_ceiling")
        w.blob("controller.limits", 6)
    for label, width in [("drive_flag", 1), ("yaw_rate", 4), ("yaw_pending", 4), ("above_ground", 2)]:
        for _ in range(seats):
            w.take(width, label)
    for _ in range(seats):
        w.blob("barrel_roll", 6)
    w.byte_string("terrain_heights")
    if w.u8("world_flag"):
        walk_body(w, seats)
    return world, seats


def walk_framed(w):
    length = w.u32("frame.length")
    inner = Walk(w.d[w.p:w.p + length])
    world, seats = walk_session(inner)
    assert inner.p == length, "inner snapshot ends at %d of %d" % (inner.p, length)
    base = w.p
    for at, width, label in inner.fields:
        w.fields.append((base + at, width, label))
        w.marks.setdefault(label, base + at)
    w.pool = getattr(inner, "pool", 0)
    w.p += length


def cases_for(w, framed, kind):
    """(case line, expected text) pairs."""
    size = len(w.d)
    out = []
    f = "1" if framed else "0"
    base = 4 if framed else 0

    def patch(items, text, length=-1, append=""):
        line = "%s %d %s" % (f, length, " ".join("%d:%d" % (at, v) for at, v in items))
        if append:
            line += " +" + append
        out.append((line, text))

    def u32_at(at, v):
        return [(at + i, (v >> (8 * i)) & 255) for i in range(4)]

    def u16_at(at, v):
        return [(at, v & 255), (at + 1, v >> 8)]

    m = w.marks
    patch(u32_at(base, 0x41), "not a snapshot (magic 0x00000041)")
    patch(u32_at(base + 4, 31), "snapshot version 31, this build reads 32")
    patch([(m["thrust_model"], 2)], "snapshot has no ThrustModel variant 2")
    patch([(m["altitude_model"], 5)], "snapshot has no AltitudeModel variant 5")
    patch([], ("1 bytes left over after the snapshot"), append="00")
    if "identity.game" in m:
        patch([(m["identity.game"], 3)], "snapshot has no GameId variant 3")
        patch([(m["chassis.rand_width"], 2)], "snapshot has no RandWidth variant 2")
        patch([(m["verb.Targeting"], 3)], "snapshot has no TargetingVerb variant 3")
        patch([(m["verb.Corpse"], 2)], "snapshot has no CorpseVerb variant 2")
        patch(u32_at(m["chassis.pool_slots"], 999), "snapshot is for a different world (chassis.pool_slots differs)")
        patch([(m["chassis.cave"], 1 - w.d[m["chassis.cave"]])], "snapshot is for a different world (cave ceiling differs)")
        patch([(m["constant"], 0)], "ok")  # the constant byte carries nothing
        patch([(m["casting_flag"], 7), (m["player_invisible"], 9)], "ok")  # any non-zero bool is true
        patch([(m["seat.hand"], 2)], "snapshot has no Option variant 2")
        patch([(m["seat.life_state"], 3)], "snapshot has no LifeState variant 3")
        patch([(m["vn1rival.goal"], 10)], "snapshot has no AiState variant 10")
        patch([(m["vn2rival.goal"], 11)], "snapshot has no Vn2AiState variant 11")
        patch([(m["objective.target"], 7)], "snapshot has no Option variant 7")
        patch([(m["tracked"], 2)], "snapshot has no Option variant 2")
        patch(u32_at(m["objectives.count"], 0x7FFFFFFF), ENDS)
        patch(u32_at(m["ent.count"], 0xFFFFFFFF), ENDS)
        # The reader's own refusals.
        patch(u32_at(m["plane.type"], 65535), "snapshot is for a different world (terrain size differs)")
        patch(u32_at(m["plane.ceiling"], 7), "snapshot is for a different world (cave ceiling differs)")
        patch(u32_at(m["map_entity.count"], 65535), "snapshot is for a different world (map cells differs)")
        patch(u32_at(m["ent.count"], w.pool - 1), "snapshot is for a different world (pool size differs)")
        patch(u32_at(m["slot_gen.count"], w.pool + 1), "snapshot is for a different world (slot generations differs)")
        patch(u32_at(m["level_table.count"], 0), "snapshot is for a different world (level table size differs)")
        patch(u16_at(m["map_entity"], w.pool), "snapshot value out of range (map_entity)")
        patch(u16_at(m["ent.next20"], w.pool), "snapshot value out of range (ent.next20)")
        patch(u16_at(m["ent.prev22"], 0xFFFF), "snapshot value out of range (ent.prev22)")
        # Slot 1 heads a cell list and points at itself: the list loops.
        patch(u16_at(m["map_entity"], 1) + u16_at(m["ent.next20"] + 145, 1), "snapshot value out of range (ent.next20)")
        patch(u16_at(m["free"], 0), "snapshot value out of range (free)")
        patch(u16_at(m["vn1_guard_reg.slot"], w.pool), "snapshot value out of range (vn1_guard_reg)")
        patch([(m["human_seat"], 8)], "snapshot value out of range (human_seat)")
        patch(u16_at(m["stage_watch.thing"], w.pool + 3), "snapshot value out of range (stage watch)")
        patch(u16_at(m["stage_pair.thing"], 0xFFFF), "snapshot value out of range (stage pair)")
        patch(u16_at(m["tail.spare_list"], w.pool), "snapshot value out of range (vn2_spare_list)")
        patch(u16_at(m["tail.token_hands.token"], w.pool + 1), "snapshot value out of range (token_hand_map)")
        patch(u16_at(m["tail.entity_extras.slot"], w.pool), "snapshot value out of range (entity extras)")
        # The second entry names the first one's slot again: the slots must ascend.
        first = m["tail.entity_extras.slot"]
        patch(u16_at(first + 13, w.d[first] | w.d[first + 1] << 8), "snapshot value out of range (entity extras)")
        patch(u16_at(m["tail.castle_reg"] + 6, w.pool), "snapshot value out of range (castle_reg)")
        patch(u16_at(m["tail.recycle"], 0), "snapshot value out of range (vn2_recycle)")
        patch(u16_at(m["tail.wiz_chain"], w.pool), "snapshot value out of range (wiz_chain)")
        patch(u16_at(m["tail.mob_chain"], 0xFFFF), "snapshot value out of range (mob_chains)")
        patch(u16_at(m["tail.volcano_blind"], w.pool), "snapshot value out of range (volcano_blind)")
    else:
        # A free-flight height map that is neither empty nor 65,536 bytes.
        cut = m["terrain_heights"]
        patch(u32_at(0, cut + 10 - 4) if framed else [], "snapshot value out of range (terrain heights)", length=cut,
              append="05000000" + "01" * 5 + "00")
    if framed:
        patch(u32_at(0, size), ENDS)
    # Cuts: at every field boundary and inside every multi-byte field, except inside long runs of
    # fields of one label (cell heads, slot generations) and inside the pool past its first two
    # entities, where only the run's first two fields and its last are cut.
    pool_runs = [at for at, _, label in w.fields if label == "ent.rand"]
    skip_from = pool_runs[2] if len(pool_runs) > 3 else None
    skip_to = pool_runs[-1] if len(pool_runs) > 3 else None
    cuts = set([0, 1, 3, size - 1])
    fields = w.fields
    for i, (at, width, label) in enumerate(fields):
        if skip_from is not None and skip_from <= at < skip_to:
            continue
        run_before = i >= 2 and fields[i - 1][2] == label and fields[i - 2][2] == label
        run_after = i + 1 < len(fields) and fields[i + 1][2] == label
        if run_before and run_after:
            continue
        cuts.add(at)
        if width > 1:
            cuts.add(at + 1)
            cuts.add(at + width - 1)
    for cut in sorted(cuts):
        if cut < size:
            out.append(("%s %d" % (f, cut), ENDS))
    return out


def main():
    dump, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    failures = 0
    total = 0
    for kind, framed in [("flat", False), ("flat", True), ("free", False), ("free", True), ("vn1", False),
                         ("vn1uf", True), ("vn2", True), ("vn2cave", False)]:
        path = os.path.join(scratch, "snapshot-%s-%d.bin" % (kind, framed))
        subprocess.run([dump, "write", kind, path, "1" if framed else "0"], check=True)
        data = open(path, "rb").read()
        w = Walk(data)
        if framed:
            walk_framed(w)
        else:
            walk_session(w)
        if w.p != len(data):
            print("FAIL %s framed=%d: the walk ends at %d of %d bytes" % (kind, framed, w.p, len(data)))
            failures += 1
            continue
        cases = cases_for(w, framed, kind)
        case_path = os.path.join(scratch, "cases-%s-%d.txt" % (kind, framed))
        with open(case_path, "w") as f:
            f.write("".join(line + "\n" for line, _ in cases))
        got = subprocess.run([dump, "check", kind, path, case_path], check=True, capture_output=True,
                             text=True).stdout.splitlines()
        if len(got) != len(cases):
            print("FAIL %s: %d results for %d cases" % (kind, len(got), len(cases)))
            failures += 1
            continue
        for (line, text), result in zip(cases, got):
            total += 1
            want = "ok" if text == "ok" else text + "|same"
            if result != want:
                print("FAIL %s framed=%d case [%s]: want %r, got %r" % (kind, framed, line, want, result))
                failures += 1
        print("%s framed=%d: %d bytes walked, %d fields, %d hostile cases" % (kind, framed, len(data), len(w.fields),
                                                                              len(cases)))
    if failures:
        print("%d failures" % failures)
        return 1
    print("PASS: %d hostile cases" % total)
    return 0


if __name__ == "__main__":
    sys.exit(main())
