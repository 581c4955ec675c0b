/*
 * Probes directories for known install layouts, turns a match into an ordered list of layers, and
 * answers path lookups against those layers. find_game_sources runs the four install tests over
 * the root and its subdirectories, and a test that passes builds the layers. Reading and existence
 * checks then walk the layers in order, so a directory placed before a CD image overrides it file
 * by file. Directory layers are searched on disk at each lookup, image layers through the index
 * held in the layer.
 */
#include "import/source.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "import/bake_overlays.hpp"  // utf8_lossy
#include "platform/dir_list.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace ruv::import {

namespace {

using platform::PathKind;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes outside a to z pass unchanged, so multi-byte UTF-8 sequences stay intact.
std::string source_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

// Only ASCII letters are folded; other characters must match byte for byte.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Empty components are kept: "A//B" gives "A", "" and "B", and an empty path gives one empty
// component. confined relies on this to refuse such paths, absolute ones included. The views point
// into `path`, which must outlive them.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    components.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return components;
    start = slash + 1;
  }
}

// A path every component of which names something inside the layer: none empty, "." or "..".
bool confined(std::string_view path) {
  for (std::string_view component : split_path(path)) {
    if (component.empty() || component == "." || component == "..") return false;
  }
  return true;
}

// The file that `candidate` names below `root`, each component found with its case as asked or,
// failing that, by listing the directory and comparing without case.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, std::string_view candidate) {
  std::filesystem::path current = root;
  for (std::string_view component : split_path(candidate)) {
    // The name as asked goes first: it saves a listing and settles which entry is meant when
    // several differ only in case.
    std::filesystem::path next = current / std::string(component);
    if (platform::path_kind(next) != PathKind::none) {
      current = std::move(next);
      continue;
    }
    auto listing = platform::list_directory(current);
    if (!listing) return std::nullopt;
    bool found = false;
    for (const platform::DirEntry& entry : listing.value()) {
      if (platform::is_valid_utf8(entry.name) && equal_ignoring_ascii_case(entry.name, component)) {
        // The first match in listing order is final; if the rest of the path is missing below it,
        // no other spelling is tried.
        current = entry.path;
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  // A directory does not count as found, so the lookup moves on to the next rewrite or layer.
  if (platform::path_kind(current) != PathKind::file) return std::nullopt;
  return current;
}

// Rewritten places come before the path as asked: with the second game's table "DATA/X.DAT" is
// looked for as "CDATA/X.DAT", then as "DATA/X.DAT".
std::optional<std::filesystem::path> resolve_in_directory(const SourceLayer& layer, std::string_view path) {
  for (const PathRewrite& rewrite : layer.rewrites) {
    if (path.substr(0, rewrite.from.size()) == rewrite.from) {
      if (auto found = resolve(layer.path, rewrite.to + std::string(path.substr(rewrite.from.size())))) return found;
    }
  }
  return resolve(layer.path, path);
}

// Without a prefix no "/" may be put in front, or the name would not match the index.
std::string image_name(const SourceLayer& layer, std::string_view path) {
  return layer.prefix.empty() ? std::string(path) : layer.prefix + "/" + std::string(path);
}

bool layer_holds(const SourceLayer& layer, std::string_view path) {
  if (layer.kind == SourceLayer::Kind::cd_image) return iso_has_member(layer.image, image_name(layer, path));
  return resolve_in_directory(layer, path).has_value();
}

// `ancestors` holds the directories from the layer's root down to `dir`, and the caller must seed
// it with the root. A directory that cannot be listed adds nothing and does not stop the walk.
void list_directory_layer(const std::filesystem::path& dir, const std::string& relative,
                          std::vector<platform::PathInfo>& ancestors, std::vector<std::string>& out) {
  auto listing = platform::list_directory(dir);
  if (!listing) return;
  for (const platform::DirEntry& entry : listing.value()) {
    const std::string name = source_upper_ascii(utf8_lossy(entry.name));
    const std::string path = relative.empty() ? name : relative + "/" + name;
    const platform::PathInfo info = platform::path_info(entry.path);
    if (info.kind == PathKind::none) continue;
    if (info.kind != PathKind::directory) {
      out.push_back(path);
      continue;
    }
    // A link back to a directory being walked would never end.
    const bool loops = std::any_of(ancestors.begin(), ancestors.end(), [&](const platform::PathInfo& a) {
      return a.device == info.device && a.inode == info.inode;
    });
    if (loops) continue;
    ancestors.push_back(info);
    list_directory_layer(entry.path, path, ancestors, out);
    ancestors.pop_back();
  }
}

std::string describe(const std::filesystem::path& dir, const char* kind) {
  std::filesystem::path named = dir;
  // A trailing slash leaves the file name empty: "games/vn1/" becomes "games/vn1" and is described
  // as "vn1". A bare root has no relative part and is kept, so its full path is shown instead.
  if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  const std::filesystem::path name = named.filename();
  const std::string text = name.empty() || name == "." || name == ".." ? dir.string() : name.string();
  return text + " (" + kind + ")";
}

// The marker is a file the wanted game must have; an image that opens but lacks it is treated like
// no image at all.
std::optional<IsoImage> image_holding(const std::filesystem::path& image_path, std::string_view marker) {
  auto image = open_iso_image(image_path);
  if (!image || !iso_has_member(image.value(), marker)) return std::nullopt;
  return std::move(image).value();
}

// Each `from` ends in "/" so that only a whole directory name matches. list_source_dir applies the
// table backwards, comparing with upper-cased paths, so `to` must be in upper case.
const std::vector<PathRewrite>& vn2_rewrites() {
  static const std::vector<PathRewrite> table = {{"DATA/", "CDATA/"}, {"LEVELS/", "CLEVELS/"}};
  return table;
}

SourceLayer directory_layer(std::filesystem::path root, std::vector<PathRewrite> rewrites = {}) {
  SourceLayer layer;
  layer.kind = SourceLayer::Kind::directory;
  layer.path = std::move(root);
  layer.rewrites = std::move(rewrites);
  return layer;
}

SourceLayer image_layer(std::filesystem::path path, IsoImage image, std::string prefix) {
  SourceLayer layer;
  layer.kind = SourceLayer::Kind::cd_image;
  layer.path = std::move(path);
  layer.image = std::move(image);
  layer.prefix = std::move(prefix);
  return layer;
}

std::optional<GameSource> vn1_store(const std::filesystem::path& d) {
  const std::filesystem::path cd = d / "VASKEL.CD";
  auto image = image_holding(cd / "game.gog", "VASKEL/LEVELS/LEVELS.DAT");
  if (!image) return std::nullopt;
  // The directory comes first so that its loose files win over the image's copies.
  return GameSource{describe(d, "store install, CD image + VASKEL.CD overlay"),
                    {directory_layer(cd), image_layer(cd / "game.gog", std::move(*image), "VASKEL")}};
}

std::optional<GameSource> vn1_flat(const std::filesystem::path& d) {
  // Both files are required, since either one alone does not make a flat install.
  if (platform::path_kind(d / "DATA/DTABLES.DAT") != PathKind::file ||
      platform::path_kind(d / "LEVELS/LEVELS.DAT") != PathKind::file) {
    return std::nullopt;
  }
  return GameSource{describe(d, "flat install"), {directory_layer(d)}};
}

std::optional<GameSource> vn2_store(const std::filesystem::path& d) {
  if (platform::path_kind(d / "GAME/DUSKLND") != PathKind::directory) return std::nullopt;
  auto image = image_holding(d / "game.gog", "LEVELS/LEVELS.DAT");
  if (!image) return std::nullopt;
  return GameSource{describe(d, "store install, CD image + DUSKLND overlay"),
                    {directory_layer(d / "GAME/DUSKLND", vn2_rewrites()), image_layer(d / "game.gog", std::move(*image), "")}};
}

// Takes a directory only when it has no game.gog file; with one, the decision belongs to
// vn2_store.
std::optional<GameSource> vn2_hard_disk(const std::filesystem::path& d) {
  if (platform::path_kind(d / "GAME/DUSKLND/CLEVELS/LEVELS.DAT") != PathKind::file ||
      platform::path_kind(d / "game.gog") == PathKind::file) {
    return std::nullopt;
  }
  return GameSource{describe(d, "hard-disk portion only, no CD image"), {directory_layer(d / "GAME/DUSKLND", vn2_rewrites())}};
}

}  // namespace

GameSources find_game_sources(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> candidates{root};
  std::error_code ec;
  std::filesystem::directory_iterator listing(root, ec);
  // An unreadable root is not an error: the root itself stays the only candidate.
  if (!ec) {
    std::vector<std::filesystem::path> subdirs = platform::subdirectories(std::move(listing));
    // Sorting makes the choice between several installs independent of the order in which the
    // system lists them.
    std::stable_sort(subdirs.begin(), subdirs.end(),
                     [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() < b.native(); });
    candidates.insert(candidates.end(), subdirs.begin(), subdirs.end());
  }
  std::optional<GameSource> vn1_store_slot, vn1_flat_slot, vn2_store_slot, vn2_hd_slot;
  for (const std::filesystem::path& d : candidates) {
    // Each slot keeps its first match, so the root goes before its subdirectories and later
    // installs of the same kind are not probed.
    if (!vn1_store_slot) vn1_store_slot = vn1_store(d);
    if (!vn1_flat_slot) vn1_flat_slot = vn1_flat(d);
    if (!vn2_store_slot) vn2_store_slot = vn2_store(d);
    if (!vn2_hd_slot) vn2_hd_slot = vn2_hard_disk(d);
  }
  GameSources sources;
  // The choice is made after all candidates are seen, so a store install in "B" wins over a flat
  // one in "A".
  sources.vn1 = vn1_store_slot ? std::move(vn1_store_slot) : std::move(vn1_flat_slot);
  sources.vn2 = vn2_store_slot ? std::move(vn2_store_slot) : std::move(vn2_hd_slot);
  return sources;
}

Result<std::vector<std::uint8_t>> read_source_file(const GameSource& source, std::string_view path) {
  if (confined(path)) {
    for (const SourceLayer& layer : source.layers) {
      if (layer.kind == SourceLayer::Kind::cd_image) {
        const std::string name = image_name(layer, path);
        if (iso_has_member(layer.image, name)) return read_iso_member(layer.image, name);
        continue;
      }
      if (auto found = resolve_in_directory(layer, path)) {
        platform::FileRead read = platform::read_file(*found);
        // A failed read ends the search: falling through to a lower layer would silently return a
        // different copy of the file.
        if (!read.ok) return make_error(read.error.message);
        return std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end());
      }
    }
  }
  return make_error(source.description + ": no " + std::string(path) + " in any layer");
}

bool source_file_exists(const GameSource& source, std::string_view path) {
  if (!confined(path)) return false;
  return std::any_of(source.layers.begin(), source.layers.end(),
                     [&](const SourceLayer& layer) { return layer_holds(layer, path); });
}

std::vector<std::string> list_source_dir(const GameSource& source) {
  // The set both sorts the names and merges a file present in several layers into one.
  std::set<std::string> all;
  for (const SourceLayer& layer : source.layers) {
    if (layer.kind == SourceLayer::Kind::cd_image) {
      const std::string prefix = layer.prefix.empty() ? std::string() : layer.prefix + "/";
      for (const auto& [member, extent] : layer.image.index) {
        // Members outside the prefix are dropped: with "VASKEL/", "VASKEL/LEVELS/LEVELS.DAT" is
        // listed as "LEVELS/LEVELS.DAT". An empty prefix matches every member.
        if (member.compare(0, prefix.size(), prefix) == 0) all.insert(member.substr(prefix.size()));
      }
      continue;
    }
    std::vector<std::string> files;
    std::vector<platform::PathInfo> ancestors{platform::path_info(layer.path)};
    list_directory_layer(layer.path, "", ancestors, files);
    for (std::string& file : files) {
      for (const PathRewrite& rewrite : layer.rewrites) {
        // "CDATA/X.DAT" is listed as "DATA/X.DAT", the name that read_source_file turns back into
        // the same file. If both exist on disk they merge into one entry, and a lookup finds the
        // "CDATA/" one.
        if (file.compare(0, rewrite.to.size(), rewrite.to) == 0) {
          file = rewrite.from + file.substr(rewrite.to.size());
          break;
        }
      }
      all.insert(std::move(file));
    }
  }
  return std::vector<std::string>(all.begin(), all.end());
}

}  // namespace ruv::import
