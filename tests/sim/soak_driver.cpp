// ruv_sim_soak <level|all> [--ticks N] [--restore-at a,b,c] [--trail] [--step S] [--pool P]: runs
// the soak level (or each of them) for N ticks (10,000 by default) with a pool of P slots (1,000 by
// default) and prints "<level> <trail hash>" in
// hexadecimal. With --restore-at the session is carried through a snapshot into a freshly built
// one after each listed tick; with --trail every trail entry is printed first as
// "trail <level> <tick> <hash>". --step sets the ticks between trail entries (100).
// A restored session whose hash is not the one snapshot gives a "note: " line on standard error;
// a broken pool invariant an "error: " line and exit 1; bad arguments exit 2.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/soak_levels.hpp"

namespace {

int usage(const std::string& why) {
  std::fprintf(stderr,
               "error: %s\nusage: ruv_sim_soak <level|all> [--ticks N] [--restore-at a,b,c] [--trail] [--step S] "
               "[--pool P]\n",
               why.c_str());
  return 2;
}

bool parse_count(std::string_view text, uint64_t& out) {
  if (text.empty() || text.size() > 9) return false;
  out = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no level");
  const std::string_view level = argv[1];
  if (level != "all" && !ruv::test::is_soak_level(level)) return usage("unknown level " + std::string(level));
  uint64_t ticks = 10000;
  uint64_t step = ruv::test::kSoakTrailStep;
  uint64_t pool = ruv::test::kSoakPool;
  std::vector<uint64_t> restore_at;
  bool trail = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--trail") {
      trail = true;
    } else if (arg == "--ticks" && i + 1 < argc) {
      if (!parse_count(argv[++i], ticks)) return usage("bad tick count");
    } else if (arg == "--step" && i + 1 < argc) {
      if (!parse_count(argv[++i], step) || step == 0) return usage("bad trail step");
    } else if (arg == "--pool" && i + 1 < argc) {
      if (!parse_count(argv[++i], pool) || pool < 2 || pool > 65536) return usage("bad pool size");
    } else if (arg == "--restore-at" && i + 1 < argc) {
      std::string_view list = argv[++i];
      while (!list.empty()) {
        const size_t comma = list.find(',');
        uint64_t tick = 0;
        if (!parse_count(list.substr(0, comma), tick)) return usage("bad restore tick list");
        restore_at.push_back(tick);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
    } else {
      return usage("bad argument " + std::string(arg));
    }
  }
  int status = 0;
  for (const std::string_view name : ruv::test::soak_level_names()) {
    if (level != "all" && level != name) continue;
    const ruv::test::SoakRun run = ruv::test::run_soak(name, ticks, restore_at, pool, step);
    for (const std::string& note : run.restore_notes)
      std::fprintf(stderr, "note: %.*s: %s\n", static_cast<int>(name.size()), name.data(), note.c_str());
    if (trail) {
      for (size_t i = 0; i < run.trail.size(); ++i)
        std::printf("trail %.*s %llu %016llx\n", static_cast<int>(name.size()), name.data(),
                    static_cast<unsigned long long>((i + 1) * step),
                    static_cast<unsigned long long>(run.trail[i]));
    }
    if (!run.fault.empty()) {
      std::fprintf(stderr, "error: %.*s: pool invariant broken at %s\n", static_cast<int>(name.size()), name.data(),
                   run.fault.c_str());
      status = 1;
      continue;
    }
    std::printf("%.*s %016llx\n", static_cast<int>(name.size()), name.data(),
                static_cast<unsigned long long>(run.trail_hash));
    std::fflush(stdout);
  }
  return status;
}
