/*
 * Covers base64 and the fs_ calls that read, write, list and remove files, plus the atomic write
 * helper, against a temporary folder. Each fs_ call takes two paths: the first is shown in
 * messages and the second is used on disk, and most tests pass the same one twice. Failures come
 * back as a CallResult whose code is the errno name, such as ENOENT.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base64.h"
#include "file_io.h"
#include "fs_access.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace vemo;

namespace {

class FsAccessTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directories(root);
  }
  std::string p(const std::string& rel) const { return (root / rel).string(); }
};

}  // namespace

TEST(Base64, RoundTripsEveryLengthAndRefusesBadText) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    const std::string enc = base64_encode(bytes);
    EXPECT_EQ(base64_decode(enc), bytes) << i;
    // The string grows by one byte a round, so lengths 0 to 299 meet each padding case. As 37 is
    // odd, the low eight bits run through all 256 byte values before they repeat.
    bytes += static_cast<char>((i * 37) & 255);
  }
  EXPECT_EQ(base64_encode("Man"), "TWFu");
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
  // These are missing padding, padding in the middle, too much padding, surplus padding, a space,
  // and a byte outside the alphabet.
  for (const char* bad : {"TWE", "TW=u", "T===", "TWFu=", "TW u", "TWF\xff"})
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

TEST_F(FsAccessTest, WritesReplaceTheWholeFileAndLeaveNothingBeside) {
  const std::string file = p("a.vemobackup");
  // The length of 12 is given because the data starts with a NUL, which would otherwise end the
  // string at once.
  const std::string bytes("\x00\x01\xff\xfe binary\n", 12);
  // The first content is longer than the 12 bytes that follow, so leftovers of it would show if
  // the file were overwritten without being replaced.
  ASSERT_TRUE(fs_write(file, file, "an older and longer content").ok);
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(fs_write(file, file, bytes).ok);
  const CallResult read = fs_read_file(file, file);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(base64_decode(read.value.get<std::string>()), bytes);
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its permissions";
  int entries = 0;
  for (const auto& e : fs::directory_iterator(root)) entries += e.exists();
  EXPECT_EQ(entries, 1);
}

TEST_F(FsAccessTest, ReadingTextDropsAByteOrderMark) {
  std::ofstream(p("k.txt"), std::ios::binary) << "\xEF\xBB\xBFVEMO-KEY 1";
  const CallResult r = fs_read_text_file(p("k.txt"), p("k.txt"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "VEMO-KEY 1");
  // Invalid UTF-8 is mended when the answer is written, never refused.
  std::ofstream(p("bad.txt"), std::ios::binary) << "a\xff"
                                                   "b";
  const CallResult bad = fs_read_text_file(p("bad.txt"), p("bad.txt"));
  ASSERT_TRUE(bad.ok);
  // The lone 0xFF must appear as U+FFFD, which is EF BF BD in UTF-8. The literal is split because
  // b is a hex digit and would be taken into the escape.
  EXPECT_NE(bad.envelope_text().find("a\xEF\xBF\xBD"
                                     "b"),
            std::string::npos);
}

TEST_F(FsAccessTest, FoldersAreMadeListedAndRemoved) {
  const std::string deep = p("x/y/z");
  // Without the recursive flag a missing parent is an error, and so is a folder that already
  // exists.
  EXPECT_EQ(fs_mkdir(deep, deep, false).code, "ENOENT");
  ASSERT_TRUE(fs_mkdir(deep, deep, true).ok);
  ASSERT_TRUE(fs_mkdir(deep, deep, true).ok) << "an existing folder is fine";
  EXPECT_EQ(fs_mkdir(deep, deep, false).code, "EEXIST");
  std::ofstream(p("x/file")) << "12345";
  EXPECT_EQ(fs_mkdir(p("x/file/sub"), p("x/file/sub"), true).code, "ENOTDIR");
  fs::create_symlink("file", root / "x/link");

  const CallResult list = fs_read_dir(p("x"), p("x"));
  ASSERT_TRUE(list.ok);
  // The entries are expected in name order although y was made first. The link is reported as a
  // link, not as the file it points to.
  EXPECT_EQ(list.value, json::parse(R"([
    {"name":"file","isFile":true,"isDirectory":false,"isSymlink":false},
    {"name":"link","isFile":false,"isDirectory":false,"isSymlink":true},
    {"name":"y","isFile":false,"isDirectory":true,"isSymlink":false}])"));

  const CallResult st = fs_stat(p("x/file"), p("x/file"));
  ASSERT_TRUE(st.ok);
  EXPECT_EQ(st.value["size"], 5);
  EXPECT_EQ(st.value["isFile"], true);
  // The time is in milliseconds: 1.6e12 ms after 1970 falls in September 2020, whereas a value in
  // seconds would be about a thousand times smaller.
  EXPECT_GT(st.value["mtime"].get<double>(), 1.6e12);

  // x/y still holds z, and removal is not recursive.
  EXPECT_EQ(fs_remove(p("x/y"), p("x/y")).code, "ENOTEMPTY");
  EXPECT_TRUE(fs_remove(deep, deep).ok);
  EXPECT_TRUE(fs_remove(p("x/file"), p("x/file")).ok);
  EXPECT_EQ(fs_exists(p("x/file"), p("x/file")).value, false);
  EXPECT_EQ(fs_exists(p("x/y"), p("x/y")).value, true);
  EXPECT_EQ(fs_exists(p("x/file/under"), p("x/file/under")).value, false);
}

TEST_F(FsAccessTest, FailuresNameTheirCodeAndThePathTheyWereGiven) {
  // The two paths differ on purpose: the disk is asked for "missing", while the message must show
  // "/shown/path".
  const CallResult missing = fs_read_file("/shown/path", p("missing"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.code, "ENOENT");
  EXPECT_EQ(missing.error, "No such file or directory: /shown/path");
  EXPECT_EQ(fs_write(p("gone/a"), p("gone/a"), "x").code, "ENOENT");
  fs::create_directory(root / "dir");
  EXPECT_EQ(fs_write(p("dir"), p("dir"), "x").code, "EISDIR");
  EXPECT_EQ(fs_read_file(p("dir"), p("dir")).code, "EISDIR");
}

TEST_F(FsAccessTest, AnAtomicWriteReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  const std::string file = p("state.json");
  ASSERT_TRUE(write_text_file_atomic(file, std::string(100000, 'a')));
  // Going from 100000 bytes to 2 would leave a long tail if the old file were written in place.
  ASSERT_TRUE(write_text_file_atomic(file, "{}"));
  EXPECT_EQ(read_text_file(file), "{}");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  int entries = 0;
  // A stray file adds 100 rather than 1, so a failure shows whether the state file is absent or
  // something else lies beside it.
  for (const auto& e : fs::directory_iterator(root)) entries += e.path().filename() != "state.json" ? 100 : 1;
  EXPECT_EQ(entries, 1) << "no temporary file is left beside it";

  const AtomicWrite missing = write_file_atomic(p("no/such/folder/x"), "x");
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_TRUE(missing.temp_refused);
}
