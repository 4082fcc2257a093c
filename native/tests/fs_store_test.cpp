/*
 * Drives FileStore through handle with a method, a URL, a body and an owner, as a page would. A
 * page opens a name to get a handle, sends binary sync records under it, and closes it or has it
 * released with its owner; reads and listings go by name and need no handle. The tests also hold
 * the store to its boundaries: names stay in the folder, a sync applies as a whole or not at all,
 * reads are capped, and a lock file lets one store at a time serve a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "file_io.h"
#include "fs_access.h"
#include "fs_store.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace vemo;

namespace {

class FileStoreTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    folder = root / "store";
    store = std::make_unique<FileStore>(folder.string());
  }

  // Replies are checked by status and body; the owner defaults to "page-1", so a test names an
  // owner just where a second page matters.
  StoreReply call(const char* method, const std::string& target, const std::string& body = {},
                  const std::string& owner = "page-1") {
    return store->handle(method, "/__vemo/fs/" + target, body, owner);
  }
  std::string open(const std::string& name, const std::string& owner = "page-1") {
    StoreReply r = call("POST", "open?name=" + name + "&create=1", {}, owner);
    // An error body is plain text and would make the JSON parser throw, so a refused open becomes
    // an empty string that callers can test.
    if (r.status != 200) return {};
    return nlohmann::json::parse(r.body)["handle"].get<std::string>();
  }
  // A write record is the tag 1, the offset as an 8-byte double, the data length as 4 bytes, then
  // the data, making a 13-byte header. The numbers are copied in the machine's own byte order.
  static std::string write_op(double offset, const std::string& data) {
    std::string op(1, '\x01');
    op.append(reinterpret_cast<const char*>(&offset), 8);
    uint32_t n = static_cast<uint32_t>(data.size());
    op.append(reinterpret_cast<const char*>(&n), 4);
    return op + data;
  }
  // A truncate record is the tag 2 and the new size as an 8-byte double, 9 bytes in all.
  static std::string truncate_op(double size) {
    std::string op(1, '\x02');
    op.append(reinterpret_cast<const char*>(&size), 8);
    return op;
  }

  fs::path folder;
  std::unique_ptr<FileStore> store;
};

}  // namespace

TEST_F(FileStoreTest, WritesTruncatesAndReadsBack) {
  const std::string h = open("db");
  ASSERT_FALSE(h.empty());
  // One body carries three records that apply in order: "hello world", then "there" at offset 6
  // gives "hello there", and cutting to 9 bytes leaves "hello the".
  StoreReply r = call("POST", "sync?handle=" + h, write_op(0, "hello world") + write_op(6, "there") + truncate_op(9));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nlohmann::json::parse(r.body)["size"], 9);
  EXPECT_EQ(call("GET", "read?name=db").body, "hello the");
  EXPECT_EQ(*read_text_file((folder / "db").string()), "hello the");
  // A range: fewer bytes at the end, none past it.
  EXPECT_EQ(call("GET", "read?name=db&offset=6&length=2").body, "th");
  EXPECT_EQ(call("GET", "read?name=db&offset=6&length=100").body, "the");
  EXPECT_EQ(call("GET", "read?name=db&offset=50&length=4").body, "");
  // An offset or a length alone is refused, as are negative, fractional, non-numeric and oversized
  // values; none of them falls back to a whole read.
  for (const char* bad : {"offset=1", "length=1", "offset=-1&length=2", "offset=1.5&length=2", "offset=0&length=x",
                          "offset=99999999999999999&length=1"}) {
    EXPECT_EQ(call("GET", std::string("read?name=db&") + bad).status, 400) << bad;
  }
  const auto list = nlohmann::json::parse(call("GET", "list").body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "db");
  EXPECT_EQ(list[0]["size"], 9);
}

TEST_F(FileStoreTest, AHandleIsExclusiveUntilClosedOrItsPageGoes) {
  const std::string h = open("db");
  const StoreReply second = call("POST", "open?name=db&create=1", {}, "page-2");
  EXPECT_EQ(second.status, 409);
  EXPECT_NE(second.body.find("NoModificationAllowedError"), std::string::npos);
  // Even the owner can't remove a file while a handle on it is open.
  EXPECT_EQ(call("POST", "remove?name=db").status, 409);
  // Releasing the owner closes what the page left open, so another page can take the file without
  // an explicit close.
  store->release_owner("page-1");
  EXPECT_FALSE(open("db", "page-2").empty());
  EXPECT_EQ(call("POST", "sync?handle=" + h).status, 404) << "a released handle is gone";
}

TEST_F(FileStoreTest, NamesCannotLeaveTheFolder) {
  fs::create_directories(folder);
  { std::ofstream(root / "secret") << "outside"; }
  // The escapes %2F, %5C, %00 and %2e stand for slash, backslash, NUL and dot, so the check must
  // run on the decoded name.
  for (const char* name : {"..", ".", "..%2Fsecret", "a%2Fb", "a%5Cb", "", "a%00b", "%2e%2e"}) {
    const StoreReply r = call("GET", std::string("read?name=") + name);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_NE(call("POST", std::string("open?create=1&name=") + name).status, 200) << name;
  }
  // A link planted inside the folder is not followed.
  fs::create_symlink(root / "secret", folder / "link");
  EXPECT_NE(call("GET", "read?name=link").status, 200);
  EXPECT_NE(call("POST", "open?name=link&create=1").status, 200);
}

TEST_F(FileStoreTest, AMalformedSyncChangesNothingAtAll) {
  const std::string h = open("db");
  ASSERT_EQ(call("POST", "sync?handle=" + h, write_op(0, "kept")).status, 200);
  const std::string good = write_op(0, "lost") + truncate_op(2);
  // In order: a header cut short, a negative, a fractional and a huge size, a negative offset, an
  // unknown tag, a 16-byte write cut to 15, and a valid write followed by a lone tag.
  for (const std::string& bad :
       {std::string("\x01\x00", 2), truncate_op(-1), truncate_op(1.5), truncate_op(1e16), write_op(-4, "x"),
        std::string("\x03") + truncate_op(0).substr(1), write_op(0, "abc").substr(0, 15), write_op(0, "x") + "\x01"}) {
    EXPECT_EQ(call("POST", "sync?handle=" + h, bad).status, 400);
    // The good records would turn "kept" into "lo", so the unchanged read below shows that the
    // whole body is checked before anything is applied.
    EXPECT_EQ(call("POST", "sync?handle=" + h, good + bad).status, 400) << "a good record before a bad one";
    EXPECT_EQ(call("GET", "read?name=db").body, "kept");
  }
  EXPECT_EQ(call("GET", "read?name=missing").status, 404);
  // Without create=1, opening a missing name fails instead of making the file.
  EXPECT_EQ(call("POST", "open?name=missing").status, 404);
}

TEST_F(FileStoreTest, ANameThatIsNotUtf8IsRefusedAndLeftOutOfTheListing) {
  fs::create_directories(folder);
  { std::ofstream(folder / "\xFF") << "planted"; }
  { std::ofstream(folder / "ok") << "kept"; }
  testing::internal::CaptureStderr();
  const StoreReply list = call("GET", "list");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(list.status, 200);
  const auto names = nlohmann::json::parse(list.body);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0]["name"], "ok");
  EXPECT_NE(log.find("left out of the listing"), std::string::npos) << log;
  // These decode to a stray 0xFF, an overlong form of the slash, the surrogate U+D800, and
  // U+110000, one past the last code point. UTF-8 allows none of them.
  for (const char* name : {"%FF", "a%C0%AF", "%ED%A0%80", "%F4%90%80%80"}) {
    EXPECT_EQ(call("POST", std::string("open?name=") + name + "&create=1").status, 400) << name;
    EXPECT_EQ(call("POST", std::string("open?name=") + name).status, 400) << name;
    EXPECT_EQ(call("GET", std::string("read?name=") + name).status, 400) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "a\xC0\xAF"));
  EXPECT_FALSE(open("%D9%88%DB%8C%D9%85%D9%88").empty()) << "a Persian name is fine";
}

TEST_F(FileStoreTest, OnlyThePageThatOpenedAHandleMaySyncOrCloseIt) {
  const std::string h = open("db");
  const std::string other = open("log");
  EXPECT_EQ(h.size(), 32u);
  EXPECT_NE(h, other);
  // A handle presented by another page gets the same 404 as one that does not exist.
  EXPECT_EQ(call("POST", "sync?handle=" + h, write_op(0, "x"), "page-2").status, 404);
  // Closing answers 200 even when it closes nothing, so the open below is what proves that the
  // handle is still held.
  EXPECT_EQ(call("POST", "close?handle=" + h, {}, "page-2").status, 200);
  EXPECT_EQ(call("POST", "open?name=db", {}, "page-2").status, 409) << "another page's close did nothing";
  EXPECT_EQ(call("GET", "read?name=db").body, "");
  EXPECT_EQ(call("POST", "sync?handle=" + h, write_op(0, "mine")).status, 200);
  EXPECT_EQ(call("POST", "close?handle=" + h).status, 200);
  EXPECT_FALSE(open("db", "page-2").empty());
}

TEST_F(FileStoreTest, AReadIsAtMostOneBlockAndAWholeReadAtMostTheBridgesLimit) {
  const std::string h = open("db");
  // Truncating upward extends the empty file to two blocks without sending any data.
  ASSERT_EQ(call("POST", "sync?handle=" + h, truncate_op(static_cast<double>(kStoreReadBytes) * 2)).status, 200);
  const auto block = std::to_string(kStoreReadBytes);
  EXPECT_EQ(call("GET", "read?name=db&offset=0&length=" + block).body.size(), kStoreReadBytes);
  // Both blocks exist, so it is the length, one byte over the limit, that is refused.
  EXPECT_EQ(call("GET", "read?name=db&offset=1&length=" + std::to_string(kStoreReadBytes + 1)).status, 400);
  EXPECT_EQ(call("GET", "read?name=db").body.size(), kStoreReadBytes * 2) << "a small file is read whole";
  // A sparse file past the limit is refused without reading it.
  ASSERT_EQ(call("POST", "sync?handle=" + h, truncate_op(static_cast<double>(kMaxReadBytes) + 1)).status, 200);
  EXPECT_EQ(call("GET", "read?name=db").status, 413);
  // The file is one byte longer than kMaxReadBytes, so a range starting at that offset finds a
  // single byte. Ranges keep working on files too large for a whole read.
  EXPECT_EQ(call("GET", "read?name=db&offset=" + std::to_string(kMaxReadBytes) + "&length=4").body.size(), 1u);
}

TEST_F(FileStoreTest, OneProcessServesTheFolderAtATime) {
  // This first request makes the fixture's store hold the folder before the second store asks for
  // it.
  ASSERT_EQ(call("GET", "ping").status, 200);
  const std::string h = open("db");
  ASSERT_EQ(call("POST", "sync?handle=" + h, write_op(0, "first")).status, 200);
  // A second store on the same folder stands for another process: the lock is the kernel's, not memory.
  auto other = std::make_unique<FileStore>(folder.string());
  testing::internal::CaptureStderr();
  for (const auto& [method, target] :
       std::vector<std::pair<const char*, std::string>>{{"GET", "ping"},
                                                        {"GET", "list"},
                                                        {"GET", "read?name=db"},
                                                        {"POST", "open?name=db&create=1"},
                                                        {"POST", "open?name=new&create=1"},
                                                        {"POST", "remove?name=db"},
                                                        {"POST", "sync?handle=" + h}}) {
    // The same body goes with each request; it matters for sync, where writing "second" would show
    // up in the read further down.
    const StoreReply r = other->handle(method, "/__vemo/fs/" + target, write_op(0, "second"), "page-1");
    EXPECT_EQ(r.status, 409) << target;
    // Searching backwards from position 0 can match only at the start, so this tests that the body
    // begins with the error name.
    EXPECT_EQ(r.body.rfind("NoModificationAllowedError:", 0), 0u) << r.body;
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("another running copy"), std::string::npos);
  // The refused open had create=1, so this shows that the lock is checked before any file is made.
  EXPECT_FALSE(fs::exists(folder / "new"));
  EXPECT_EQ(call("GET", "read?name=db").body, "first");
  // The lock file is the store's own: never listed, opened, read or removed.
  EXPECT_EQ(nlohmann::json::parse(call("GET", "list").body).size(), 1u);
  for (const char* target : {"read?name=.lock", "open?name=.lock&create=1", "remove?name=.lock"})
    EXPECT_EQ(call(std::string(target).rfind("read", 0) == 0 ? "GET" : "POST", target).status, 400) << target;
  // Once the first is gone, the other takes the folder at its next request.
  store.reset();
  // The same object that was refused before now succeeds, so a refusal is not remembered and the
  // lock is tried again.
  EXPECT_EQ(other->handle("GET", "/__vemo/fs/ping", {}, "page-1").status, 200);
  EXPECT_EQ(other->handle("GET", "/__vemo/fs/read?name=db", {}, "page-1").body, "first");
}
