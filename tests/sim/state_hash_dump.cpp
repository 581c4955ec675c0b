// state_hash_dump <out dir>: writes, for a decorated second-game session, the bytes that the
// session hash and the World hash feed (session.bin, world.bin) with their section starts
// (*.sections: "name offset" lines), the values the library computes (values.txt: "session_hash",
// "world_hash", "world_state_hash", "no_world_row", then "row <name> <hash>" for every digest row)
// and one entity's fields as JSON (entity.json), for state_hash_oracle.py.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>

#include "sim/state_hash.hpp"
#include "support/snapshot_sessions.hpp"
#include "dump_main.hpp"

namespace state_hash_dump {

namespace {

using namespace ruv::sim;

void write_tap(const std::string& dir, const std::string& stem, const ByteTap& tap) {
  std::ofstream bin(dir + "/" + stem + ".bin", std::ios::binary);
  bin.write(reinterpret_cast<const char*>(tap.bytes.data()), static_cast<std::streamsize>(tap.bytes.size()));
  std::ofstream sections(dir + "/" + stem + ".sections");
  for (const auto& [name, at] : tap.sections) sections << name << ' ' << at << '\n';
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_state_hash_dump") {
  if (argc != 2) {
    std::fprintf(stderr, "usage: state_hash_dump <out dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  SimSession s = ruv::test::snapshot_kind_session("vn2");
  ruv::test::decorate_snapshot_session(s, 9);
  s.flight_states[0].yaw = -0.0f;
  // Entity 17 with every byte of its record distinct, so that a field fed from the wrong place shows.
  const uint16_t n = 17;
  Entity& e = s.world->g.ent[n];
  {
    auto* bytes = reinterpret_cast<uint8_t*>(&e);
    for (size_t i = 0; i < sizeof(Entity); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  write_tap(dir, "session", tap_session_bytes(s));
  write_tap(dir, "world", tap_world_bytes(*s.world));

  std::FILE* v = std::fopen((dir + "/values.txt").c_str(), "w");
  if (v == nullptr) return 1;
  uint64_t body = kFnvOffsetBasis;
  world_state_hash(*s.world, body);
  const SectionDigest bare = session_section_digest(session_free_flight({}));
  std::fprintf(v, "session_hash %016" PRIx64 "\nworld_hash %016" PRIx64 "\nworld_state_hash %016" PRIx64
                  "\nno_world_row %016" PRIx64 "\n",
               session_hash(s), world_hash(*s.world), body, bare.back().hash);
  for (const SectionRow& r : session_section_digest(s)) std::fprintf(v, "row %s %016" PRIx64 "\n", r.name.c_str(), r.hash);
  std::fclose(v);

  std::ofstream json(dir + "/entity.json");
  json << "{\"index\": " << n;
  auto put = [&](const char* name, long long value) { json << ", \"" << name << "\": " << value; };
  put("rand", e.rand); put("max_life", e.max_life); put("act_life", e.act_life); put("flags", e.flags);
  put("next20", e.next20); put("prev22", e.prev22); put("id24", e.id24); put("f38", e.f38); put("f40", e.f40);
  put("f46", e.f46); put("f50", e.f50); put("f68", e.f68); put("f69", e.f69);
  for (int i = 0; i < 6; ++i) {
    put(("mail" + std::to_string(i) + "_amt").c_str(), e.mail(i).amt);
    put(("mail" + std::to_string(i) + "_src").c_str(), e.mail(i).src);
  }
  put("f144", e.f144); put("f26", e.f26); put("f28", e.f28); put("f30", e.f30); put("f32", e.f32); put("f44", e.f44);
  put("f34", e.f34); put("f36", e.f36); put("f52", e.f52); put("f54", e.f54); put("f56", e.f56); put("f58", e.f58);
  put("f59", e.f59); put("f63", e.f63); put("class64", e.class64); put("model65", e.model65); put("f66", e.f66);
  put("f67", e.f67); put("f70", e.f70); put("f71", e.f71); put("x", e.x); put("y", e.y); put("z", e.z);
  put("f78", e.f78); put("f80", e.f80); put("f82", e.f82); put("f84", e.f84); put("type86", e.type86);
  put("frame88", e.frame88); put("frames89", e.frames89); put("f126", e.f126); put("f128", e.f128);
  put("f130", e.f130); put("f136", e.f136); put("f140", e.f140); put("f146", e.f146); put("type_row", e.type_row);
  put("w146", e.w146); put("dest_x", e.dest_x); put("dest_y", e.dest_y); put("site_z", e.site_z);
  json << "}\n";
  return 0;
}

}  // namespace state_hash_dump
