/*
 * Exercises FileScope, which decides whether a path may be used, on real folders and links under a
 * temporary root. A scope starts with the backup folder below the documents folder and grows
 * through add_file and add_folder; check answers with ok, an error and the resolved path.
 * Additions are written to a file, and a later scope gets them back by passing that text to
 * restore. The normalize_path test covers the purely textual step.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "file_io.h"
#include "file_scope.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace vemo;

namespace {

// Lays out home/Documents/Vemo Backups beside a separate outside folder holding a secret, so a
// test can tell a path that stays in from one that gets out. The folder of the persist path is not
// created here.
class FileScopeTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    docs = root / "home/Documents";
    backups = docs / "Vemo Backups";
    outside = root / "outside";
    fs::create_directories(backups);
    fs::create_directories(outside);
    std::ofstream(outside / "secret") << "secret";
    persist = (root / "config" / kPersistedScopeFile).string();
  }

  bool allowed(const FileScope& s, const fs::path& p) const { return s.check(p.string()).ok; }

  fs::path docs, backups, outside;
  std::string persist;
};

}  // namespace

TEST(NormalizePath, AbsoluteWithoutDotDot) {
  EXPECT_EQ(normalize_path("/a//b/./c/"), "/a/b/c");
  EXPECT_EQ(normalize_path("/"), "/");
  EXPECT_EQ(normalize_path("/a/.../b"), "/a/.../b");  // three dots is a name
  EXPECT_EQ(normalize_path("/a/..b/c.."), "/a/..b/c..");
  for (const char* bad : {"", "a/b", "./a", "~/Documents", "/a/../b", "/a/..", "/..", "C:\\x"})
    EXPECT_EQ(normalize_path(bad), std::nullopt) << bad;
  // The explicit length of 4 keeps the NUL byte and the b after it; without it the string would
  // end at "/a" and be accepted.
  EXPECT_EQ(normalize_path(std::string("/a\0b", 4)), std::nullopt);
}

TEST_F(FileScopeTest, TheBackupFolderAndItsDirectEntriesOnly) {
  FileScope s(docs.string());
  EXPECT_TRUE(allowed(s, backups));
  EXPECT_TRUE(allowed(s, backups / "Vemo-auto-1403-01-01-0930.vemobackup"));  // need not exist yet
  EXPECT_TRUE(s.check(backups.string() + "//./x.vemobackup").ok);
  // "Vemo Backups2" shares its leading characters with the real folder, so a bare string prefix
  // test would let it through. The "sub/x" entry shows that the built-in folder reaches one level
  // down and no further.
  for (const fs::path& p : {docs, docs / "x.vemobackup", backups / "sub" / "x", fs::path(docs / "Vemo Backups2" / "x"),
                            outside / "secret", fs::path("/etc/passwd"), root})
    EXPECT_FALSE(allowed(s, p)) << p;
}

TEST_F(FileScopeTest, DotDotIsRefusedEvenWhenItWouldLandInside) {
  FileScope s(docs.string());
  // This path would land back in the backup folder, yet it is refused because a ".." component is
  // rejected rather than collapsed.
  EXPECT_FALSE(s.check(backups.string() + "/../Vemo Backups/x").ok);
  EXPECT_FALSE(s.check(backups.string() + "/../x").ok);
  EXPECT_FALSE(s.check(backups.string() + "/..").ok);
  EXPECT_FALSE(s.check("Documents/Vemo Backups/x").ok);
  const ScopeCheck c = s.check(backups.string() + "/../../../outside/secret");
  EXPECT_FALSE(c.ok);
  EXPECT_NE(c.error.find("forbidden path"), std::string::npos);
}

TEST_F(FileScopeTest, ALinkInsideCannotLeadOutside) {
  FileScope s(docs.string());
  fs::create_symlink(outside / "secret", backups / "to-secret");
  fs::create_directory_symlink(outside, backups / "to-outside");
  fs::create_symlink(outside / "not-yet", backups / "dangling");
  // The target is read relative to the folder holding the link: up to Documents, then down into
  // Vemo Backups again. Link text may hold ".." as long as the result stays inside.
  fs::create_symlink("../Vemo Backups/real.vemobackup", backups / "relative-inside");
  std::ofstream(backups / "real.vemobackup") << "x";
  EXPECT_FALSE(allowed(s, backups / "to-secret"));
  EXPECT_FALSE(allowed(s, backups / "to-outside"));
  EXPECT_FALSE(allowed(s, backups / "dangling"));  // writing it would create a file outside
  const ScopeCheck inside = s.check((backups / "relative-inside").string());
  ASSERT_TRUE(inside.ok) << inside.error;
  // The resolved path names the real file, not the link.
  EXPECT_EQ(inside.resolved, (backups / "real.vemobackup").string());
}

// Here the documents folder itself is a link, so the allowed folder must be resolved in the same
// way as the checked path. Comparing a resolved path with an unresolved folder would refuse each
// backup.
TEST_F(FileScopeTest, ALinkedDocumentsFolderStillWorks) {
  const fs::path real_docs = root / "data/docs";
  fs::create_directories(real_docs / "Vemo Backups");
  fs::create_directories(root / "home2");
  fs::create_directory_symlink(real_docs, root / "home2/Documents");
  FileScope s((root / "home2/Documents").string());
  const ScopeCheck c = s.check((root / "home2/Documents/Vemo Backups/a.vemobackup").string());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.resolved, (real_docs / "Vemo Backups/a.vemobackup").string());
}

TEST_F(FileScopeTest, APickedFileIsReachableExactly) {
  FileScope s(docs.string());
  const fs::path key = docs / "keys" / "book key.vemo";
  EXPECT_FALSE(allowed(s, key));
  // Neither the file nor its keys folder exists, so adding a file must not depend on finding it on
  // disk.
  ASSERT_TRUE(s.add_file(key.string()));
  EXPECT_TRUE(allowed(s, key));
  EXPECT_FALSE(allowed(s, docs / "keys" / "other.vemo"));
  EXPECT_FALSE(allowed(s, docs / "keys"));
  // A file entry matches just that path; it must not act like a folder and open what lies below
  // it.
  EXPECT_FALSE(allowed(s, key / "below"));
  EXPECT_FALSE(s.add_file("relative.vemo"));
  EXPECT_FALSE(s.add_file("/a/../b"));
}

TEST_F(FileScopeTest, APickedFolderReachesEverythingBelowIt) {
  FileScope s(docs.string());
  const fs::path chosen = root / "usb/backups";
  fs::create_directories(chosen / "deep/deeper");
  ASSERT_TRUE(s.add_folder(chosen.string()));
  EXPECT_TRUE(allowed(s, chosen));
  EXPECT_TRUE(allowed(s, chosen / "a.vemobackup"));
  EXPECT_TRUE(allowed(s, chosen / "deep/deeper/b"));
  EXPECT_FALSE(allowed(s, root / "usb"));
  // The name "backups-old" begins with "backups", so the match has to end at a path separator.
  EXPECT_FALSE(allowed(s, root / "usb/backups-old/x"));
  fs::create_directory_symlink(outside, chosen / "deep/escape");
  // Recursive access still follows links before deciding, so one planted deep in the chosen folder
  // opens nothing outside.
  EXPECT_FALSE(allowed(s, chosen / "deep/escape/secret"));

  FileScope flat(docs.string());
  // With false as second argument the folder covers its direct entries but not deeper ones.
  flat.add_folder(chosen.string(), false);
  EXPECT_TRUE(allowed(flat, chosen / "a.vemobackup"));
  EXPECT_FALSE(allowed(flat, chosen / "deep/deeper/b"));
}

TEST_F(FileScopeTest, AdditionsAreKeptAcrossARestart) {
  const fs::path chosen = root / "usb/backups";
  const fs::path key = docs / "k.vemo";
  {
    FileScope s(docs.string(), persist);
    s.add_folder(chosen.string());
    s.add_file(key.string());
    s.add_file(key.string());  // once is enough
  }
  const auto text = read_text_file(persist);
  ASSERT_TRUE(text);
  FileScope next(docs.string(), persist);
  // Passing the persist path to the constructor does not load it; the additions count from restore
  // onward.
  EXPECT_FALSE(allowed(next, chosen / "x"));
  next.restore(*text);
  EXPECT_TRUE(allowed(next, chosen / "deep/x"));
  EXPECT_TRUE(allowed(next, key));
  // The file was added twice and the folder once, so two entries prove that duplicates are
  // dropped.
  EXPECT_EQ(next.additions().size(), 2u);
  EXPECT_EQ(text->find("Vemo Backups"), std::string::npos) << "the built-in scope is not stored";
}

TEST_F(FileScopeTest, UnreadablePersistedContentRestoresNothingAndBadEntriesAreSkipped) {
  for (const char* bad : {"", "{", "[]", "{\"allowed\": 3}", "not json"}) {
    FileScope s(docs.string());
    s.restore(bad);
    EXPECT_TRUE(s.additions().empty()) << bad;
  }
  FileScope s(docs.string());
  // Of the seven entries two are usable, /ok and /k.vemo. The others fail on "..", a relative
  // path, an unknown kind, a missing kind and a value that is not an object, and one bad entry
  // must not stop those after it.
  s.restore(R"({"version":1,"allowed":[{"kind":"folder","path":"/ok"},{"kind":"folder","path":"/a/../etc"},
              {"kind":"folder","path":"relative"},{"kind":"everything","path":"/"},{"path":"/x"},7,
              {"kind":"file","path":"/k.vemo"}]})");
  ASSERT_EQ(s.additions().size(), 2u);
  EXPECT_TRUE(s.check("/ok/x").ok);
  EXPECT_TRUE(s.check("/k.vemo").ok);
  EXPECT_FALSE(s.check("/etc/passwd").ok);
}
