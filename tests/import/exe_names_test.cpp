// Arena and level name tables in executables made at test time: the LE lookup with its page
// arithmetic and every refusal, and the numbered level list with its gaps and marker rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "import/exe_names.hpp"
#include "support/exe_names.hpp"

namespace exe_names_test {

namespace {

using namespace ruv::import;
using namespace ruv::test;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// An LE file of the layout with `names` as the arena table of the object at 0x90000 (object k).
Bytes arena_file(const LeLayout& layout, size_t k, const Names& names) {
  // The arena table is put where the layout says the data of object k begins, so a case can also
  // place it in an object that the lookup must not accept.
  Bytes file = le_file(layout, 0x400);
  put_arena_table(file, le_object_data(layout, k), names);
  return file;
}

// The lookup goes from the offset at byte 60 to the LE header, through the object table to the
// object based at 0x90000, and on to its name table. It is all or nothing: a fault on the way, or
// one bad name, gives no list at all.
TEST(ImportExeNames, ArenaTableLookup) {
  const Names names = invented_names("Field", 20);
  LeLayout paged;  // page size 4096, data pages at 0x1000, the object's first page 3
  paged.objects = {{0x10000, 1}, {0x90000, 3}};
  // Page indexes count from 1, so first page 3 means two pages of 4096 bytes past the start of the
  // data pages, at 0x3000. This checks the test's own helper before the cases rely on it.
  ASSERT_EQ(le_object_data(paged, 1), 0x1000u + 2 * 4096);

  LeLayout no_object;
  no_object.objects = {{0x10000, 1}, {0x80000, 2}};
  LeLayout page_zero;
  // Page index 0 means that the object has no usable data position.
  page_zero.objects = {{0x90000, 0}};
  Bytes only_page_zero = le_file(page_zero, 0x400);
  // The names are put at the start of the data pages by hand, so a lookup that took index 0 for
  // the first page would find them and fail the case.
  put_arena_table(only_page_zero, 0x1000, names);
  LeLayout later;  // the first object at the base has page index 0; the second one is used
  later.objects = {{0x90000, 0}, {0x10000, 1}, {0x90000, 2}};
  LeLayout moved;
  // Header, object table, data pages and page size are set explicitly, so a lookup with built-in
  // positions would miss the table.
  moved.header = 0x300;
  moved.object_table = 0x200;
  moved.data_pages = 0x3000;
  moved.page_size = 512;

  Bytes past_end = arena_file(LeLayout{}, 1, names);
  // Byte 60 holds the position of the new header. Pointing it at the last byte of the file leaves
  // no room for a signature.
  put_u32(past_end, 60, static_cast<uint32_t>(past_end.size() - 1));
  Bytes plain_mz = arena_file(LeLayout{}, 1, names);
  put_text(plain_mz, 0x80, "NE");
  Bytes pe = arena_file(LeLayout{}, 1, names);
  put_text(pe, 0x80, "PE");
  Bytes object_past_end = arena_file(LeLayout{}, 1, names);  // a huge count: the entries past the end are passed over
  // The field at 68 in the header is the object count.
  put_u32(object_past_end, 0x80 + 68, 0xFFFFFFFF);
  Bytes cut_header = arena_file(LeLayout{}, 1, names);
  // The data-page field takes bytes 128 to 131 of the header, so this cut leaves it one byte
  // short.
  cut_header.resize(0x80 + 131);
  Bytes offset_past_end = arena_file(LeLayout{}, 1, names);
  // The table starts 0x9A84 bytes into the object, whose data is at 0x2000 here, with 4 bytes for
  // each name. This spoils the offset of the eighth name.
  put_u32(offset_past_end, 0x2000 + 0x9A84 + 4 * 7, 0xFFFFFFF0);
  Bytes no_nul = arena_file(LeLayout{}, 1, names);
  no_nul.resize(no_nul.size() - 1);  // the last name runs to the end of the file
  Bytes table_cut = arena_file(LeLayout{}, 1, names);
  // Keeps 19 whole table entries and three of the four bytes of the twentieth.
  table_cut.resize(0x2000 + 0x9A84 + 4 * 19 + 3);

  const Names exact32 = {std::string(32, 'N')};
  struct Case {
    const char* what;
    Bytes file;
    uint32_t count;
    std::optional<Names> want;
  };
  // Names of 1 to 32 bytes pass; a longer or empty one is refused, as are a control byte, 0x7F and
  // 0x80. The count asked for limits the reading, so 10 of 20 names gives the first ten.
  const Case cases[] = {
      {"default layout", arena_file(LeLayout{}, 1, names), 20, names},
      {"page arithmetic", arena_file(paged, 1, names), 20, names},
      {"moved header, table and pages", arena_file(moved, 1, names), 20, names},
      {"second object at the base", arena_file(later, 2, names), 20, names},
      {"fewer asked for", arena_file(LeLayout{}, 1, names), 10, Names(names.begin(), names.begin() + 10)},
      {"huge object count", object_past_end, 20, names},
      {"name of 32 bytes", arena_file(LeLayout{}, 1, exact32), 1, exact32},
      {"63 bytes", Bytes(63, 'x'), 1, std::nullopt},
      {"offset 60 past the end", past_end, 20, std::nullopt},
      {"NE header", plain_mz, 20, std::nullopt},
      {"PE header", pe, 20, std::nullopt},
      {"header cut before its data-page field", cut_header, 20, std::nullopt},
      {"no object at 0x90000", arena_file(no_object, 1, names), 20, std::nullopt},
      {"only object with page index 0", only_page_zero, 20, std::nullopt},
      {"name offset past the end", offset_past_end, 20, std::nullopt},
      {"last name without NUL", no_nul, 20, std::nullopt},
      {"table cut by the end", table_cut, 20, std::nullopt},
      {"name of 33 bytes", arena_file(LeLayout{}, 1, {"A", std::string(33, 'N')}), 2, std::nullopt},
      {"empty name", arena_file(LeLayout{}, 1, {"A", ""}), 2, std::nullopt},
      {"byte 0x7F", arena_file(LeLayout{}, 1, {"A", "B\x7F"}), 2, std::nullopt},
      {"byte 0x80", arena_file(LeLayout{}, 1, {"A\x80"}), 1, std::nullopt},
      {"control byte", arena_file(LeLayout{}, 1, {"A\tB"}), 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_arena_names(c.file, c.count), c.want) << c.what;
  }
}

TEST(ImportExeNames, ObjectDataOffset) {
  LeLayout layout;
  layout.objects = {{0x10000, 1}, {0x90000, 3}};
  const Bytes file = le_file(layout, 0x300);
  const std::optional<LeFields> le = read_le_fields(file);
  ASSERT_TRUE(le);
  EXPECT_EQ(le->page_size, 4096u);
  // The field is a position in the file, as the cut below uses it too.
  EXPECT_EQ(le->object_table, 0x180u);
  EXPECT_EQ(le->object_count, 2u);
  EXPECT_EQ(le->data_pages, 0x1000u);
  EXPECT_EQ(find_le_object_data(file, *le, 0x90000), 0x1000u + 2 * 4096);
  EXPECT_EQ(find_le_object_data(file, *le, 0x10000), 0x1000u);
  EXPECT_EQ(find_le_object_data(file, *le, 0x20000), std::nullopt);
  // An entry whose fields reach past the end is passed over.
  Bytes cut = file;
  // Object entries are 24 bytes long, with the first-page field at bytes 12 to 15. Keeping 15
  // bytes of the second entry cuts that field, while the first entry stays whole and is still
  // found.
  cut.resize(0x180 + 24 + 15);
  EXPECT_EQ(find_le_object_data(cut, *le, 0x90000), std::nullopt);
  EXPECT_EQ(find_le_object_data(cut, *le, 0x10000), 0x1000u);
}

// The second argument goes in front of the first.
Bytes with_prefix(Bytes tail, std::string_view head) {
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The list opens with the text "Text Omitted" and its NUL, followed by 50 entries such as "1. "
// and a name, each ending in NUL. Other bytes may lie between entries, up to a limit that the gaps
// of 64 and 65 pin from both sides.
TEST(ImportExeNames, LevelList) {
  const Names names = invented_names("Stage", 50);
  std::vector<uint32_t> gap64(50, 1);
  gap64[0] = 64;   // entry 1: 64 bytes after the marker's first byte
  gap64[30] = 64;  // entry 31: 64 bytes after entry 30's NUL
  std::vector<uint32_t> gap65_first = gap64;
  gap65_first[0] = 65;
  std::vector<uint32_t> gap65_later = gap64;
  gap65_later[30] = 65;

  Names broken = names;
  broken[12] = std::string(33, 'Q');
  // The good list behind the broken one must not rescue the result: once a marker has been
  // accepted, a failure in its list ends the search.
  Bytes broken_then_good = level_list(broken);
  const Bytes good = level_list(names);
  broken_then_good.insert(broken_then_good.end(), good.begin(), good.end());

  Bytes no_final_nul = level_list(names);
  no_final_nul.pop_back();
  Bytes not_marker = level_list(names);
  // Index 12 is the NUL after the 12 letters of the marker.
  not_marker[12] = '!';  // "Text Omitted!" is no marker

  // "1. " found inside "11. ": the first name is the one after the longer number.
  Names decoy = names;
  decoy[0] = "Decoy";
  Bytes inside = level_list(names);
  const std::string longer = "11. Decoy";
  // The marker and its NUL take 13 bytes, so entry 1 begins there; its "1. " and name are
  // exchanged for the longer text. The search for "1. " then matches from the second digit of "11.
  // " and reads "Decoy".
  inside.erase(inside.begin() + 13, inside.begin() + 13 + 3 + names[0].size());
  inside.insert(inside.begin() + 13, longer.begin(), longer.end());

  Names bad_byte = names;
  // The fault sits in the fiftieth name, so the check has to hold up to the very end of the list.
  bad_byte[49] = "Last\x7F";
  Names empty_name = names;
  empty_name[3] = "";

  struct Case {
    const char* what;
    Bytes file;
    std::optional<Names> want;
  };
  // The prefix in the second case ends in the marker's letters without a NUL, so the search must
  // pass over it and go on to the real marker. A file of 12 bytes is shorter than the marker with
  // its NUL, and 49 names are refused because the list must be complete.
  const Case cases[] = {
      {"plain list", level_list(names), names},
      {"list after other bytes", with_prefix(level_list(names), "MZ 12. 3. Text Omitted"), names},
      {"gaps of 64", level_list(names, gap64), names},
      {"1. inside 11.", inside, decoy},
      {"12 bytes", Bytes(12, 'a'), std::nullopt},
      {"no marker", with_prefix(Bytes(40, 'a'), "1. Alpha"), std::nullopt},
      {"marker not followed by NUL", not_marker, std::nullopt},
      {"first gap 65", level_list(names, gap65_first), std::nullopt},
      {"later gap 65", level_list(names, gap65_later), std::nullopt},
      {"broken first list before a good one", broken_then_good, std::nullopt},
      {"last name without NUL", no_final_nul, std::nullopt},
      {"49 names", level_list(Names(names.begin(), names.end() - 1)), std::nullopt},
      {"byte 0x7F", level_list(bad_byte), std::nullopt},
      {"empty name", level_list(empty_name), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_level_names(c.file), c.want) << c.what;
  }
}

TEST(ImportExeNames, BothTablesInOneExecutable) {
  const Names arena = invented_names("Ring", 10);
  const Names levels = invented_names("Land", 50);
  // With both tables in one file, neither lookup may be misled by the bytes of the other.
  const Bytes exe = name_table_executable(arena, levels);
  EXPECT_EQ(find_arena_names(exe, 10), arena);
  EXPECT_EQ(find_level_names(exe), levels);
}

}  // namespace

}  // namespace exe_names_test
