// DAT/TAB archives over arbitrary bytes: the first two bytes give the TAB's share of the input,
// the rest is split into TAB and DAT; every member of an opened archive is read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "import/dattab.hpp"
#include "harness.hpp"

namespace fuzz_import_dattab {

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 2) return 0;
  const size_t rest = size - 2;
  const size_t tab_size = ((static_cast<size_t>(data[0]) << 8) | data[1]) % (rest + 1);
  const std::span<const uint8_t> tab(data + 2, tab_size);
  const std::span<const uint8_t> dat(data + 2 + tab_size, rest - tab_size);
  const DatTabOpen opened = open_dattab(dat, tab);
  if (!opened.ok) {
    (void)to_string(opened.error);
    return 0;
  }
  for (const DatTabEntry& entry : opened.archive.entries) {
    (void)entry_bytes(opened.archive, entry);
    (void)read_entry(opened.archive, entry);
  }
  return 0;
}

}  // namespace fuzz_import_dattab
