/*
 * Exercises the file and standard-output layer against the real system: scratch trees, a lock
 * file, a child process for injected faults, and a pipe and /dev/full in place of stdout. Tests
 * that create files make a Scratch first and stay below its root, so they share none. The stdout
 * test swaps a descriptor of the whole process and must put it back before anything is reported.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/diag.hpp"
#include "platform/files.hpp"
#include "support/child.hpp"

namespace files_test {

namespace {

namespace fs = std::filesystem;
using namespace ruv::platform;

// The process id and test name keep parallel runs apart, and leftovers are cleared first. The
// destructor also cleans up when an ASSERT returns early. Needs a running test, as
// current_test_info() is null outside one.
struct Scratch {
  fs::path root;
  Scratch() {
    root = fs::temp_directory_path() / ("ruv_files_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~Scratch() { fs::remove_all(root); }
};

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(PlatformFiles, RemoveTreeNeverFollowsLinks) {
  Scratch s;
  touch(s.root / "keep/precious.txt");
  touch(s.root / "tree/a/b/file.txt");
  fs::create_directory_symlink(s.root / "keep", s.root / "tree/a/link");
  fs::create_symlink(s.root / "keep/precious.txt", s.root / "tree/file-link");
  fs::create_directory_symlink(s.root / "keep", s.root / "top-link");

  ASSERT_TRUE(remove_tree(s.root / "tree").ok());
  // exists() on the bare path would follow a link, so a dangling one would look gone;
  // symlink_status looks at the entry itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.root / "tree")));
  // A link given as the tree itself goes alone.
  ASSERT_TRUE(remove_tree(s.root / "top-link").ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.root / "top-link")));
  // All three links lead to this file, so it survives only if each was removed as a link.
  EXPECT_TRUE(fs::exists(s.root / "keep/precious.txt"));
  EXPECT_TRUE(remove_tree(s.root / "absent").ok());
  touch(s.root / "plain");
  EXPECT_TRUE(remove_tree(s.root / "plain").ok());
  EXPECT_FALSE(fs::exists(s.root / "plain"));
}

TEST(PlatformFiles, KindsListingsAndRenames) {
  Scratch s;
  touch(s.root / "d/f");
  fs::create_directory_symlink(s.root / "d", s.root / "dl");
  EXPECT_EQ(path_kind(s.root / "d"), PathKind::directory);
  EXPECT_EQ(path_kind(s.root / "dl"), PathKind::directory);  // links followed
  EXPECT_EQ(path_kind(s.root / "d/f"), PathKind::file);
  EXPECT_EQ(path_kind(s.root / "none"), PathKind::none);
  EXPECT_EQ(path_info(s.root / "dl").inode, path_info(s.root / "d").inode);

  auto listing = list_directory(s.root);
  ASSERT_TRUE(listing.ok());
  std::vector<std::string> names;
  for (const DirEntry& e : listing.value()) {
    names.push_back(e.name);
    EXPECT_EQ(e.path, s.root / e.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d", "dl"}));
  EXPECT_FALSE(list_directory(s.root / "none").ok());

  // Qualified because the path argument would also bring in std::filesystem::create_directories.
  // The repeat shows that an existing tree is accepted; d/f/sub fails because f is a file.
  ASSERT_TRUE(ruv::platform::create_directories(s.root / "x/y/z").ok());
  ASSERT_TRUE(ruv::platform::create_directories(s.root / "x/y/z").ok());
  EXPECT_FALSE(ruv::platform::create_directories(s.root / "d/f/sub").ok());
  ASSERT_TRUE(rename_path(s.root / "x", s.root / "w").ok());
  EXPECT_EQ(path_kind(s.root / "w/y/z"), PathKind::directory);
  EXPECT_FALSE(rename_path(s.root / "x", s.root / "v").ok());

  ASSERT_TRUE(write_file(s.root / "w/out.bin", "abc").ok());
  ASSERT_TRUE(write_file(s.root / "w/out.bin", "z").ok());
  EXPECT_EQ(read_file(s.root / "w/out.bin").bytes, "z");
  EXPECT_FALSE(write_file(s.root / "missing/out.bin", "z").ok());
}

TEST(PlatformFiles, PositionedReads) {
  Scratch s;
  touch(s.root / "f", "0123456789");
  auto file = open_input_file(s.root / "f");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(input_file_size(file.value()).value(), 10u);
  std::vector<uint8_t> four(4);
  ASSERT_TRUE(read_exact_at(file.value(), 6, four).ok());
  EXPECT_EQ(std::string(four.begin(), four.end()), "6789");
  auto past = read_exact_at(file.value(), 7, four);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message, "failed to fill whole buffer");
  // UINT64_MAX - 1 plus 4 wraps to 2, which would pass a bounds check done by adding.
  EXPECT_EQ(read_exact_at(file.value(), UINT64_MAX - 1, four).error().message, "failed to fill whole buffer");
}

TEST(PlatformFiles, AbsolutePathsAreLexical) {
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(absolute_path("baked").value(), cwd / "baked");
  EXPECT_EQ(absolute_path("./a/./baked/").value(), cwd / "a/baked");
  // The ".." stays: y may be a link, and dropping "y/.." could then name another file.
  EXPECT_EQ(absolute_path("/x/y/../z").value(), fs::path("/x/y/../z"));
  EXPECT_EQ(absolute_path("/").value(), fs::path("/"));
  EXPECT_EQ(absolute_path("").error().message, "cannot make an empty path absolute");
}

TEST(PlatformFiles, LockIsExclusiveBetweenDescriptors) {
  Scratch s;
  auto first = try_lock_file(s.root / "tree.lock");
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The holder is this same process, yet a new descriptor must be refused; per-process fcntl
  // record locks would let it in.
  auto second = try_lock_file(s.root / "tree.lock");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "held by another process");
  first = ruv::platform::FileLock{};  // released
  EXPECT_TRUE(try_lock_file(s.root / "tree.lock").ok());
}

// Run in a child with RUV_FAULT_FILE_OP=3: the third changing operation fails, nothing else.
TEST(PlatformFiles, DISABLED_FaultChild) {
  Scratch s;
  // Creating and writing use up the first two counts, so the fault hits the rename, and the
  // removal after it must work again.
  std::string log;
  log += ruv::platform::create_directories(s.root / "a").ok() ? "ok " : "fail ";
  log += write_file(s.root / "a/f", "1").ok() ? "ok " : "fail ";
  const auto third = rename_path(s.root / "a/f", s.root / "a/g");
  log += third.ok() ? "ok " : "fail(" + third.error().message + ") ";
  log += path_kind(s.root / "a/f") == PathKind::file ? "unchanged " : "changed ";
  log += remove_tree(s.root / "a").ok() ? "ok" : "fail";
  ruv::test::child_report(log);
}

TEST(PlatformFiles, FaultInjectionFailsTheNthOperation) {
  const auto child = ruv::test::run_child_test("PlatformFiles.DISABLED_FaultChild", {{"RUV_FAULT_FILE_OP", "3"}});
  EXPECT_EQ(child.out, "ok ok fail(injected fault) unchanged ok\n");
  // The same child without the variable shows that the failure came from the injection.
  const auto plain = ruv::test::run_child_test("PlatformFiles.DISABLED_FaultChild", {});
  EXPECT_EQ(plain.out, "ok ok ok changed ok\n");
}

TEST(PlatformDiag, StandardOutputFailuresAreTold) {
  // Without this, writing to a pipe with no reader would end the process with SIGPIPE.
  ignore_broken_pipe();
  const int saved = ::dup(STDOUT_FILENO);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  const OutWrite closed = write_stdout("line\n");
  const int full = ::open("/dev/full", O_WRONLY);
  ::dup2(full, STDOUT_FILENO);
  ::close(full);
  const OutWrite failed = write_stdout("line\n");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // Checked only once stdout is restored, since gtest prints its reports there.
  EXPECT_EQ(closed.status, OutStatus::closed);
  EXPECT_EQ(failed.status, OutStatus::failed);
  EXPECT_EQ(failed.error, "No space left on device");
  // The failure stays on record after stdout works again, yet an empty write still returns ok.
  EXPECT_EQ(stdout_failure().status, OutStatus::failed);
  EXPECT_EQ(write_stdout("").status, OutStatus::ok);
}

}  // namespace

}  // namespace files_test
