// The snapshot walker's helper (snapshot_walk.py):
//   snapshot_dump write <session> <out> <framed 0|1>
//     writes the snapshot of a decorated session of that kind (flat, free, vn1, vn1uf, vn2, vn2cave);
//   snapshot_dump check <session> <base> <cases>
//     restores variants of the snapshot in file <base> into a decorated session of that kind, one
//     per line of <cases>: "<framed 0|1> <length or -1> [offset:byte ...] [+hexbytes]" (the base
//     cut to that length, the bytes patched, the hex appended), and prints per case the restore's
//     text ("ok" or the error) and, after a refusal, "same" when the session is exactly as before.
//   snapshot_dump seeds <dir>
//     writes the snapshot fuzzer's seeds into <dir>: each of its sessions (fuzz_snapshot_kinds), a
//     soak level after 0, 300 and 1,500 ticks of its scripted input, framed and plain, each file
//     led by the fuzzer's selector byte (kind index * 2 + framed).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/snapshot.hpp"
#include "support/snapshot_sessions.hpp"
#include "dump_main.hpp"

namespace snapshot_dump {

namespace {

using namespace ruv::sim;

SimSession session_of(const std::string& kind) {
  SimSession s = ruv::test::snapshot_kind_session(kind);
  ruv::test::decorate_snapshot_session(s, 17);
  return s;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool write_seeds(const std::string& dir) {
  const auto kinds = ruv::test::fuzz_snapshot_kinds();
  for (size_t k = 0; k < kinds.size(); ++k) {
    const bool soak = kinds[k].starts_with("soak:");
    SimSession s = ruv::test::fuzz_snapshot_session(kinds[k]);
    uint64_t played = 0;
    for (const uint64_t ticks : {0u, 300u, 1500u}) {
      if (!soak && ticks != 0) break;
      for (; played < ticks; ++played) session_step(s, ruv::test::fuzz_snapshot_inputs(s, kinds[k], played + 1));
      for (const uint8_t framed : {0, 1}) {
        std::vector<uint8_t> seed{static_cast<uint8_t>(k * 2 + framed)};
        const std::vector<uint8_t> bytes = framed ? write_framed_snapshot(s) : write_session_snapshot(s);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        std::string name(kinds[k]);
        if (soak) name[4] = '-';
        const std::string path = dir + "/" + name + "-" + std::to_string(ticks) + (framed ? "-framed" : "-plain");
        if (!write_file(path, seed)) return false;
      }
    }
  }
  return true;
}

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

RUV_SIM_DUMP_MAIN("ruv_sim_snapshot_dump") {
  if (argc == 5 && std::string(argv[1]) == "write") {
    const SimSession s = session_of(argv[2]);
    return write_file(argv[3], std::string(argv[4]) == "1" ? write_framed_snapshot(s) : write_session_snapshot(s)) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "seeds") return write_seeds(argv[2]) ? 0 : 1;
  if (argc == 5 && std::string(argv[1]) == "check") {
    const SimSession pristine = session_of(argv[2]);
    const std::vector<uint8_t> pristine_bytes = write_framed_snapshot(pristine);
    const std::vector<uint8_t> base = read_file(argv[3]);
    std::ifstream cases(argv[4]);
    std::string line;
    // The variant and the session under test live across cases and are assigned afresh each time, so
    // their buffers are reused instead of being mapped anew for every case.
    std::vector<uint8_t> bytes;
    SimSession work = pristine;
    while (std::getline(cases, line)) {
      std::istringstream fields(line);
      int framed = 0;
      long long length = -1;
      fields >> framed >> length;
      const size_t kept = length >= 0 ? std::min(static_cast<size_t>(length), base.size()) : base.size();
      bytes.assign(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(kept));
      if (length >= 0) bytes.resize(static_cast<size_t>(length));
      std::string item;
      while (fields >> item) {
        if (item[0] == '+') {
          for (size_t i = 1; i + 1 < item.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(item.substr(i, 2), nullptr, 16)));
        } else {
          const size_t colon = item.find(':');
          const size_t at = std::stoul(item.substr(0, colon));
          if (at >= bytes.size()) return 2;
          bytes[at] = static_cast<uint8_t>(std::stoul(item.substr(colon + 1)));
        }
      }
      work = pristine;
      const SnapshotStatus st = framed ? restore_framed_snapshot(work, bytes) : restore_session_snapshot(work, bytes);
      if (st) {
        std::printf("ok\n");
        continue;
      }
      const bool same = write_framed_snapshot(work) == pristine_bytes && work.tick == pristine.tick &&
                        (!work.world || work.world->g == pristine.world->g);
      std::printf("%s|%s\n", snapshot_error_display(st.error()).c_str(), same ? "same" : "CHANGED");
    }
    return 0;
  }
  std::fprintf(stderr, "usage: snapshot_dump write <session> <out> <framed> | check <session> <base> <cases> | seeds <dir>\n");
  return 2;
}

}  // namespace snapshot_dump
