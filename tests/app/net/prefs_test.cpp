// The netplay preferences: the file's forms and its refusals, the exact bytes written (against
// python3's json.dumps), mode 0600 however the file and a left-over temporary stood, the old
// file kept when the write fails, and the edits of hosting and joining.
#include "app/net/prefs.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/json_record.hpp"
#include "platform/files.hpp"
#include "support/child.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace prefs_test {

namespace {

namespace fs = std::filesystem;
using namespace ruv::app::net;

const NetPrefs kFull{{"alpha:7000", "beta"}, "7777", "7000", "sesame"};

void write_text(const fs::path& path, const std::string& text, mode_t mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(AppNetPrefs, FileFormsAndRefusals) {
  struct Case {
    const char* label;
    std::string bytes;
    NetPrefs expected;
  };
  const Case cases[] = {
      {"object", R"({"recent":["alpha:7000","beta"],"port":"7777","join_port":"7000","passphrase":"sesame"})", kFull},
      {"array", R"([["alpha:7000","beta"],"7777","7000","sesame"])", kFull},
      {"object, keys in another order, white space after",
       "{\"passphrase\":\"sesame\",\"join_port\":\"7000\",\"port\":\"7777\",\"recent\":[\"alpha:7000\",\"beta\"]} \n\t",
       kFull},
      {"missing keys keep their defaults", R"({"port":"7777"})", {{}, "7777", "", ""}},
      {"short array", R"([["x"],"1"])", {{"x"}, "1", "", ""}},
      {"unknown key skipped", R"({"port":"1","colour":{"a":[1,2]}})", {{}, "1", "", ""}},
      {"port as a number", R"({"recent":["a"],"port":7777})", {}},
      {"null passphrase", R"({"recent":["a"],"passphrase":null})", {}},
      {"recent holds a number", R"({"recent":["a",5]})", {}},
      {"recent is a text", R"({"recent":"a","port":"1"})", {}},
      {"key given twice", R"({"port":"1","port":"2"})", {}},
      {"five elements", R"([[],"1","2","3","4"])", {}},
      {"trailing bytes", R"({"port":"1"} x)", {}},
      {"two documents", R"({"port":"1"}{"port":"2"})", {}},
      {"empty file", "", {}},
      {"a number", "7777", {}},
      {"truncated", R"({"port":"1")", {}},
      {"not UTF-8", "{\"port\":\"\xff\"}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_net_prefs(c.bytes), c.expected);
  }
}

TEST(AppNetPrefs, TextEqualsPythonJsonDumps) {
  const NetPrefs cases[] = {
      {},
      kFull,
      {{"h\u00e9te:1", "\u65e5\u672c", "a\"b\\c"}, "\t", "\x01\x1f\x7f", "line\nbreak\r\b\f/\xf0\x9f\x98\x80"},
      {{"1", "2", "3", "4", "5"}, "", "", "\xc2\x9b"},
  };
  const std::string code =
      "import json,sys\n"
      "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n'):\n"
      "    if line:\n"
      "        text = json.dumps(json.loads(line), indent=2, ensure_ascii=False) + '\\n'\n"
      "        sys.stdout.buffer.write(text.encode('utf-8') + b'\\0')\n";
  std::string input, ours;
  for (const NetPrefs& p : cases) {
    ruv::formats::JsonWriter w;
    w.begin_object();
    w.key("recent");
    w.begin_array();
    for (const std::string& r : p.recent) w.string(r);
    w.end_array();
    w.key("port");
    w.string(p.port);
    w.key("join_port");
    w.string(p.join_port);
    w.key("passphrase");
    w.string(p.passphrase);
    w.end_object();
    input += w.take() + "\n";
    ours += net_prefs_text(p) + '\0';
    EXPECT_EQ(parse_net_prefs(net_prefs_text(p)), p);
  }
  const ruv::test::PythonRun python = ruv::test::run_python(RUV_PYTHON3, "-c", {code}, input);
  ASSERT_EQ(python.exit_code, 0);
  EXPECT_EQ(ours, python.out);
  EXPECT_EQ(net_prefs_text({}), "{\n  \"recent\": [],\n  \"port\": \"\",\n  \"join_port\": \"\",\n  \"passphrase\": \"\"\n}\n");
}

TEST(AppNetPrefs, LoadAndSaveInTheSavesFolder) {
  ruv::test::TempWorkDir dir("net-prefs");
  const fs::path file(kNetPrefsFile);
  // Nothing there: defaults; a save makes the folder and a file only its owner may read.
  EXPECT_EQ(load_net_prefs(), NetPrefs{});
  save_net_prefs(kFull);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(load_net_prefs(), kFull);
  EXPECT_EQ(ruv::platform::read_file(file).bytes, net_prefs_text(kFull));

  // Over a file readable by all, and over a left-over temporary of this process's name that is
  // readable by all and holds other bytes: the new file is 0600 and the temporary is gone.
  write_text(file, "{\"port\": \"1\", \"colour\": 3}\n", 0644);
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
  write_text(temp, "left over", 0666);
  NetPrefs prefs = load_net_prefs();
  EXPECT_EQ(prefs, (NetPrefs{{}, "1", "", ""}));
  prefs.passphrase = "p";
  save_net_prefs(prefs);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(ruv::platform::read_file(file).bytes, net_prefs_text(prefs));  // the unknown key is dropped

  // A file larger than the limit, and a folder where the file should be, load as the defaults.
  write_text(file, std::string(kNetPrefsMaxBytes + 1, ' ') + "{}", 0600);
  EXPECT_EQ(load_net_prefs(), NetPrefs{});
  fs::remove(file);
  fs::create_directories(file);
  EXPECT_EQ(load_net_prefs(), NetPrefs{});
}

TEST(AppNetPrefsChild, DISABLED_SaveWithFault) {
  const char* dir = std::getenv("PREFS_TEST_DIR");
  ASSERT_NE(dir, nullptr);
  fs::current_path(dir);
  const std::string err = std::string(dir) + "/stderr.txt";
  const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, STDERR_FILENO), STDERR_FILENO);
  ::close(fd);
  save_net_prefs({{"new"}, "1", "2", "secret-new"});
  ruv::test::child_report(ruv::platform::read_file(err).bytes);
}

// A write that fails leaves the old file whole and says why, without the passphrase.
TEST(AppNetPrefs, FailedSaveKeepsTheOldFile) {
  ruv::test::TempWorkDir dir("net-prefs-fault");
  save_net_prefs(kFull);
  // Operation 1 makes the folder, operation 2 writes the file.
  const auto child = ruv::test::run_child_test("AppNetPrefsChild.DISABLED_SaveWithFault",
                                               {{"RUV_FAULT_FILE_OP", "2"}, {"PREFS_TEST_DIR", dir.path().string()}});
  ASSERT_EQ(child.exit_code, 0);
  EXPECT_EQ(child.out, "note: saves/netplay.json: injected fault\n");
  EXPECT_EQ(load_net_prefs(), kFull);
  EXPECT_EQ(mode_of(kNetPrefsFile), 0600u);
}

TEST(AppNetPrefs, EditsOfHostingAndJoining) {
  struct Address {
    const char* host;
    const char* port;
    const char* expected;
  };
  const Address addresses[] = {
      {"alpha", "7777", "alpha:7777"}, {"alpha:7000", "7777", "alpha:7000"}, {"alpha", "", "alpha"},
      {"alpha:", "7777", "alpha::7777"}, {"alpha:70a", "1", "alpha:70a:1"}, {"[::1]:5000", "1", "[::1]:5000"},
      {"host", "5000", "host:5000"},
  };
  for (const Address& a : addresses) EXPECT_EQ(join_address_text(a.host, a.port), a.expected) << a.host;

  NetPrefs prefs{{"e", "d", "c", "b"}, "1", "2", "old"};
  prefs_joined(prefs, "c", "", "s1");  // third moves to the front, the join port stays
  EXPECT_EQ(prefs, (NetPrefs{{"c", "e", "d", "b"}, "1", "2", "s1"}));
  prefs_joined(prefs, "a", "9", "s2");
  EXPECT_EQ(prefs, (NetPrefs{{"a", "c", "e", "d", "b"}, "1", "9", "s2"}));
  prefs_joined(prefs, "f", "", "");  // a sixth distinct address drops the oldest
  EXPECT_EQ(prefs, (NetPrefs{{"f", "a", "c", "e", "d"}, "1", "9", ""}));
  prefs_hosted(prefs, "4000", "h");
  EXPECT_EQ(prefs, (NetPrefs{{"f", "a", "c", "e", "d"}, "4000", "9", "h"}));

  ruv::test::TempWorkDir dir("net-prefs-lobby");
  save_net_prefs(kFull);
  remember_lobby_passphrase("changed");
  NetPrefs expected = kFull;
  expected.passphrase = "changed";
  EXPECT_EQ(load_net_prefs(), expected);
}

}  // namespace

}  // namespace prefs_test
