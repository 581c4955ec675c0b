// The one program behind every oracle dump of this folder: runs the entry registered under the name
// it was started by (the build links each dump's name to this program). Exit 2 for a name no entry
// holds, listing the names it knows.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "dump_main.hpp"

namespace {

// Program name -> entry, filled by the entries' static initialisers.
std::map<std::string, ruv::test::DumpMain, std::less<>>& dumps() {
  static std::map<std::string, ruv::test::DumpMain, std::less<>> table;
  return table;
}

}  // namespace

bool ruv::test::register_dump(const char* program, DumpMain entry) {
  if (!dumps().emplace(program, entry).second) {
    std::fprintf(stderr, "error: two dump entries are named %s\n", program);
    std::abort();
  }
  return true;
}

int main(int argc, char** argv) {
  std::string_view name = argc > 0 && argv[0] ? argv[0] : "";
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (auto found = dumps().find(name); found != dumps().end()) return found->second(argc, argv);
  std::fprintf(stderr, "error: no dump is named '%.*s'; start this program by one of these names:\n",
               static_cast<int>(name.size()), name.data());
  for (const auto& [known, entry] : dumps()) std::fprintf(stderr, "  %s\n", known.c_str());
  return 2;
}
