#include "app/app_main.hpp"

#include "app/args.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

int app_main(std::span<const std::string> argv) {
  auto args = parse_args(argv);
  if (!args) {
    platform::trace_line(args.error().message);
    return 2;
  }
  // The start-up past the command line (configuration, baked-data check, level loading, the
  // window) is not part of this build yet.
  platform::note("play is not available yet: the command line was accepted, nothing else runs");
  return 0;
}

}  // namespace ruv::app
