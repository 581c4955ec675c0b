#include "import/bake_install.hpp"

#include "import/bake_driver.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

Error step_failed(const char* operation, const std::filesystem::path& path, const Error& cause) {
  return make_error(std::string("cannot ") + operation + " " + path.string() + ": " + cause.message);
}

bool path_exists(const std::filesystem::path& path) { return platform::path_kind(path) != platform::PathKind::none; }

}  // namespace

Result<std::vector<ManifestEntry>> bake_and_install(const std::filesystem::path& gamedata,
                                                    const std::filesystem::path& out) {
  auto absolute = platform::absolute_path(out);
  if (!absolute) return make_error("cannot resolve " + out.string() + ": " + absolute.error().message);
  const std::filesystem::path live = absolute.value();
  const std::filesystem::path name = live.filename();
  if (name.empty() || name == ".." || !live.has_relative_path()) {
    return bake_all(gamedata, out);  // a root: no room for siblings, baked in place
  }
  const std::filesystem::path parent = live.parent_path();
  const std::filesystem::path staging = parent / (name.native() + ".baking");
  const std::filesystem::path retired = parent / (name.native() + ".old");
  const std::filesystem::path lock_path = parent / (name.native() + ".lock");

  // Two bakes of one tree would clear each other's staging directory and race their renames.
  // The lock lies beside the staging directory, so their common folder is made first; when it
  // cannot be, the staging directory is what could not be created.
  if (Status made = platform::create_directories(parent); !made) {
    return step_failed("create", staging, made.error());
  }
  auto lock = platform::try_lock_file(lock_path);
  if (!lock) return step_failed("lock", lock_path, lock.error());

  if (!path_exists(live) && platform::path_kind(retired) == platform::PathKind::directory) {
    if (Status restored = platform::rename_path(retired, live); !restored) {
      return step_failed("restore", retired, restored.error());
    }
  }
  if (Status cleared = platform::remove_tree(staging); !cleared) return step_failed("clear", staging, cleared.error());
  if (Status made = platform::create_directories(staging); !made) return step_failed("create", staging, made.error());

  auto baked = bake_all(gamedata, staging);
  if (!baked || baked->empty()) {
    (void)platform::remove_tree(staging);
    return baked;
  }

  if (path_exists(live)) {
    if (Status cleared = platform::remove_tree(retired); !cleared) return step_failed("clear", retired, cleared.error());
    if (Status moved = platform::rename_path(live, retired); !moved) return step_failed("retire", live, moved.error());
  }
  if (Status installed = platform::rename_path(staging, live); !installed) {
    (void)platform::rename_path(retired, live);
    return step_failed("install", staging, installed.error());
  }
  (void)platform::remove_tree(retired);
  return baked;
}

}  // namespace ruv::import
