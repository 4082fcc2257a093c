/*
 * Sends JSON requests to a Bridge under different window labels and checks the reply, what reached
 * the fake host and what happened on disk. Files are real and lie in a temporary folder, reached
 * through a FileScope, while windows, dialogs, notifications and addresses are only recorded. The
 * fake host runs jobs and answers dialogs at once, so a reply has arrived by the time a call
 * returns. The last tests check the text helpers for paths, event messages and scripts without a
 * bridge.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base64.h"
#include "bridge.h"
#include "bridge_operations.h"
#include "file_io.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace vemo;

namespace {

// One event as deliver() received it. The source is the label of the sending window, or empty when
// the program itself sends.
struct Delivered {
  std::string target, event;
  json payload;
  std::string source;
};

// Records what the bridge asks for and answers straight away. Tests steer it through its plain
// fields: which windows are open, what a dialog returns, whether notifications work.
struct FakeHost : BridgeHost {
  std::vector<std::string> open = {"main", "mini-log"};
  std::vector<Delivered> delivered;
  std::vector<std::string> ops;
  // The latest interception setting for each label; earlier values are overwritten.
  std::map<std::string, bool> intercept;
  std::vector<std::pair<long long, bool>> answers;
  // An empty optional is a cancelled dialog; otherwise these are the chosen paths. The value stays
  // in force for later dialogs until a test changes it.
  std::optional<std::vector<std::string>> dialog_answer;
  std::vector<DialogRequest> dialogs;
  bool notifications = false;
  std::vector<std::string> notified, urls;
  std::string docs;

  bool has_window(const std::string& l) override { return std::find(open.begin(), open.end(), l) != open.end(); }
  void show_main() override { ops.push_back("show_main"); }
  void bring_back(const std::string& l, bool) override { ops.push_back("bring_back " + l); }
  CallResult create_mini(const MiniWindowSpec& s) override {
    open.push_back(s.label);
    return CallResult::success();
  }
  CallResult set_on_top(const std::string& l, bool on) override {
    ops.push_back("on_top " + l + (on ? " 1" : " 0"));
    return CallResult::success();
  }
  void quit() override { ops.push_back("quit"); }
  bool deliver(const std::string& t, const std::string& e, const json& p, const std::string& s) override {
    // A label that is not open gets nothing recorded. The tests rely on this to tell a missed
    // event from a delivered one.
    if (!has_window(t)) return false;
    delivered.push_back({t, e, p, s});
    return true;
  }
  std::vector<std::string> labels() override { return open; }
  CallResult window_op(const std::string& l, WindowOp op, bool flag) override {
    // Indexed by the number of the WindowOp, so the names must keep the order of that enum and a
    // new value needs a name here.
    static const char* const kNames[] = {
        "window:show",    "window:hide",  "window:unminimize",       "window:set_focus",
        "window:destroy", "window:close", "window:set_always_on_top"};
    // Only a true flag adds a suffix: set_always_on_top with false is recorded without one,
    // whereas set_on_top above writes " 0".
    ops.push_back(kNames[static_cast<int>(op)] + (" " + l) + (flag ? " 1" : ""));
    return CallResult::success();
  }
  void intercept_close(const std::string& l, bool on) override { intercept[l] = on; }
  void answer_close(const std::string&, long long id, bool close) override { answers.push_back({id, close}); }
  void show_dialog(const std::string&, const DialogRequest& r, DialogDone done) override {
    dialogs.push_back(r);
    // Runs the callback before returning, so the paths have been handled when the bridge's call
    // comes back.
    done(dialog_answer, {});
  }
  bool notifications_available() override { return notifications; }
  CallResult notify(const std::string& t, const std::string& b) override {
    notified.push_back(t + "|" + b);
    return CallResult::success();
  }
  void open_url(const std::string& u, std::function<void(CallResult)> done) override {
    urls.push_back(u);
    done(CallResult::success());
  }
  std::string documents_folder() override { return docs; }
  // All three runners execute the job on the calling thread. The tests need no waiting, but they
  // also show nothing about how jobs on different threads interleave.
  void run_serial(std::function<void()> job) override { job(); }
  void run_task(std::function<void()> job) override { job(); }
  void post_main(std::function<void()> job) override { job(); }
};

// Gives each test a documents folder with "Vemo Backups" in it, a scope over that folder and a
// bridge using the built-in operation table.
class BridgeTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    docs = root / "Documents";
    fs::create_directories(docs / "Vemo Backups");
    host.docs = docs.string();
    // The second path is where the scope saves what the student adds by a dialog; one test reads
    // that file back.
    scope = std::make_unique<FileScope>(docs.string(), (root / "config" / kPersistedScopeFile).string());
    bridge = std::make_unique<Bridge>(host, *scope, tray, shortcut, DevicePlugin(VemoDevice{}));
  }

  // Sends one request and returns its reply. The callback writes to a local variable, which is
  // sound only because the fake host finishes everything before call() returns; a missing reply is
  // reported as a failure instead of reading an empty optional.
  CallResult call(const std::string& label, const std::string& op, const json& args = json::object()) {
    std::optional<CallResult> got;
    bridge->call(label, json{{"op", op}, {"args", args}}.dump(), [&](const CallResult& r) { got = r; });
    EXPECT_TRUE(got.has_value()) << op << " gave no answer";
    return got.value_or(CallResult::failure("no answer"));
  }
  // Commands travel inside the "invoke" operation, so there are two layers of arguments: the outer
  // one holds the command's name, the inner one its own values.
  CallResult invoke(const std::string& label, const std::string& command, const json& args = json::object()) {
    return call(label, "invoke", {{"command", command}, {"args", args}});
  }

  fs::path docs;
  FakeHost host;
  TrayItems tray;
  ShortcutFlag shortcut;
  // Declared before the bridge that is built on it, so it is destroyed after it.
  std::unique_ptr<FileScope> scope;
  std::unique_ptr<Bridge> bridge;
};

}  // namespace

TEST_F(BridgeTest, MalformedRequestsAreRefusedBeforeAnythingRuns) {
  // From text that is no JSON, through JSON of the wrong shape, to an operation with a proper name
  // whose arguments are an array.
  for (const char* bad : {"", "null", "[]", "{\"args\":{}}", "{\"op\":3}", "{\"op\":\"fs:exists\",\"args\":[1]}"}) {
    std::optional<CallResult> got;
    bridge->call("main", bad, [&](const CallResult& r) { got = r; });
    ASSERT_TRUE(got) << bad;
    EXPECT_EQ(got->code, kCodeInvalidArgs) << bad;
  }
  // Even the main window gets "forbidden" for an operation that is closed to everyone.
  EXPECT_EQ(call("main", "fs:copy_file", {{"from", "/a"}, {"to", "/b"}}).code, kCodeForbidden);
  EXPECT_EQ(call("main", "dialog:message", {{"message", "hi"}}).code, kCodeForbidden);
  EXPECT_EQ(call("main", "app:name").code, kCodeUnknown) << "listed but not offered by this shell";
}

TEST_F(BridgeTest, AFloatingWindowGetsEventsButNoFilesOrNotifications) {
  // A path the main window could write to, so the refusals below come from the caller's label and
  // not from the path.
  const std::string inside = (docs / "Vemo Backups" / "x.txt").string();
  for (const auto& [op, args] :
       std::vector<std::pair<std::string, json>>{{"fs:write_text_file", {{"path", inside}, {"text", "x"}}},
                                                 {"fs:read_dir", {{"path", (docs / "Vemo Backups").string()}}},
                                                 {"dialog:open", json::object()},
                                                 {"notification:notify", {{"title", "t"}}},
                                                 {"notification:is_permission_granted", json::object()},
                                                 {"opener:open_url", {{"url", "https://example.org"}}},
                                                 {"window:hide", json::object()},
                                                 {"window:destroy", json::object()}}) {
    const CallResult r = call("mini-log", op, args);
    EXPECT_FALSE(r.ok) << op;
    EXPECT_EQ(r.code, kCodeForbidden) << op;
    EXPECT_EQ(r.error, "not allowed: " + op + " for the window \"mini-log\"");
  }
  // The refusal came before any work: no file was written and no dialog shown.
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_TRUE(host.dialogs.empty());

  EXPECT_TRUE(call("mini-log", "event:emit_to",
                   {{"target", "main"}, {"event", "vemo-db-call"}, {"payload", {{"id", "mini-log:1"}}}})
                  .ok);
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].target, "main");
  // The request named no source; the bridge takes it from the label of the calling window.
  EXPECT_EQ(host.delivered[0].source, "mini-log");
  EXPECT_EQ(host.delivered[0].payload["id"], "mini-log:1");
  EXPECT_TRUE(call("mini-log", "window:set_always_on_top", {{"onTop", false}}).ok);
  EXPECT_TRUE(call("mini-log", "window:close").ok);
  // A floating window may close itself, the main window may not do so by this operation.
  EXPECT_EQ(call("main", "window:close").code, kCodeForbidden);
  // The main window's refused close left no entry, and the false flag shows as a missing suffix.
  EXPECT_EQ(host.ops, (std::vector<std::string>{"window:set_always_on_top mini-log", "window:close mini-log"}));
}

TEST_F(BridgeTest, AppCommandsAreOpenToEveryWindowThePluginOnlyToMain) {
  EXPECT_TRUE(invoke("mini-timer", "mini_set_on_top", {{"kind", "log"}, {"onTop", true}}).ok);
  // The caller is mini-timer and the window changed is mini-log: app commands are not limited to
  // the calling window.
  EXPECT_EQ(host.ops.back(), "on_top mini-log 1");
  EXPECT_EQ(invoke("mini-log", "mini_open", {{"kind", "LOG"}, {"onTop", true}}).error, "unknown window");
  EXPECT_EQ(invoke("mini-log", "shortcut_state").value["key"], "Ctrl+Shift+L");
  EXPECT_EQ(invoke("main", "no_such").error, "command no_such not found");

  EXPECT_EQ(invoke("mini-log", "plugin:vemo-device|pick_folder").code, kCodeForbidden);
  // The caller is checked before the plugin command is looked up. The same unknown name gives
  // "forbidden" here and "unknown" for the main window at the end of the test.
  EXPECT_EQ(invoke("mini-log", "plugin:vemo-device|nothing").code, kCodeForbidden);
  EXPECT_EQ(invoke("main", "plugin:vemo-device|pick_folder").error, "only on Android");
  EXPECT_EQ(invoke("main", "plugin:vemo-device|android_call", {{"name", "takeaction"}}).error, "not allowed");
  EXPECT_EQ(invoke("main", "plugin:vemo-device|share", {{"name", "a"}, {"data", "b"}, {"mime", "c"}}).code,
            kCodeInvalidArgs);
  EXPECT_EQ(invoke("main", "plugin:vemo-device|nothing").code, kCodeUnknown);
}

TEST_F(BridgeTest, TheMainWindowWritesIntoTheBackupFolderButNotBesideIt) {
  const std::string folder = (docs / "Vemo Backups").string();
  const std::string inside = folder + "/Vemo-auto-1403-05-01-0930.vemobackup";
  // The length is given because the bytes contain a zero, at which a plain C string would end
  // after two bytes. The byte 0xff is not valid UTF-8 either, so the content has to travel as
  // Base64.
  const std::string bytes("\x01\x02\x00\xff", 4);
  EXPECT_TRUE(call("main", "fs:write_file", {{"path", inside}, {"data", base64_encode(bytes)}}).ok);
  EXPECT_EQ(read_text_file(inside), bytes);
  const CallResult listed = call("main", "fs:read_dir", {{"path", folder}});
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value[0]["name"], "Vemo-auto-1403-05-01-0930.vemobackup");
  EXPECT_EQ(call("main", "fs:read_file", {{"path", inside}}).value, base64_encode(bytes));
  EXPECT_TRUE(call("main", "fs:remove", {{"path", inside}}).ok);

  const std::string beside = (docs / "beside.vemobackup").string();
  const CallResult refused = call("main", "fs:write_text_file", {{"path", beside}, {"text", "x"}});
  EXPECT_EQ(refused.code, kCodeForbidden);
  EXPECT_EQ(refused.error, "forbidden path: " + beside);
  EXPECT_FALSE(fs::exists(beside));
  // The text begins with the allowed folder but leads out of it: "Vemo Backups/../x" is a file
  // directly in the documents folder.
  EXPECT_EQ(call("main", "fs:write_text_file", {{"path", folder + "/../x"}, {"text", "x"}}).code, kCodeForbidden);
  // The path is allowed, so it is the data that is refused; the next call leaves the data out
  // altogether.
  EXPECT_EQ(call("main", "fs:write_file", {{"path", inside}, {"data", "not base64!"}}).code, kCodeInvalidArgs);
  EXPECT_EQ(call("main", "fs:write_file", {{"path", inside}}).code, kCodeInvalidArgs);
  // The file was removed earlier, so this also shows that the two refused writes did not create it
  // again.
  EXPECT_EQ(call("main", "fs:stat", {{"path", inside}}).code, "ENOENT");

  // A trailing slash after a file's name is no way to reach the file.
  const std::string file = folder + "/ok.txt";
  ASSERT_TRUE(call("main", "fs:write_text_file", {{"path", file}, {"text", "kept"}}).ok);
  for (const std::string& given : {file + "/", file + "/.", file + "//"}) {
    for (const auto& [op, args] :
         std::vector<std::pair<std::string, json>>{{"fs:read_file", json::object()},
                                                   {"fs:read_text_file", json::object()},
                                                   {"fs:write_text_file", {{"text", "lost"}}},
                                                   {"fs:write_file", {{"data", base64_encode("lost")}}},
                                                   {"fs:remove", json::object()},
                                                   {"fs:stat", json::object()},
                                                   {"fs:read_dir", json::object()}}) {
      // The table's arguments are const and shared by the loop, so each call gets its own copy to
      // put the path in.
      json with = args;
      with["path"] = given;
      EXPECT_EQ(call("main", op, with).code, "ENOTDIR") << op << " " << given;
    }
    // Asking whether something exists answers false here, where the other operations report an
    // error.
    EXPECT_EQ(call("main", "fs:exists", {{"path", given}}).value, false) << given;
  }
  // Two writes of "lost" and a removal were tried under each of the three spellings, and the
  // content is still the first one.
  EXPECT_EQ(*read_text_file(file), "kept");
  // For a name not yet there the trailing slash asks for a folder, so the write fails instead of
  // creating "new.txt".
  EXPECT_EQ(call("main", "fs:write_text_file", {{"path", folder + "/new.txt/"}, {"text", "x"}}).code, "ENOENT");
  EXPECT_TRUE(call("main", "fs:read_dir", {{"path", folder + "/"}}).ok) << "a folder may be named with one";
}

TEST_F(BridgeTest, WhatTheStudentPicksBecomesReachableAndStaysSo) {
  // Directly in the documents folder, a place the main window cannot write to until a dialog
  // returns it.
  const std::string picked = (docs / "my key.vemo").string();
  host.dialog_answer = std::vector<std::string>{picked};
  const CallResult saved =
      call("main", "dialog:save",
           {{"defaultPath", "my key.vemo"}, {"filters", {{{"name", "Vemo"}, {"extensions", {"vemo"}}}}}});
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.value, picked);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_TRUE(host.dialogs[0].save);
  EXPECT_EQ(host.dialogs[0].filters[0].extensions, std::vector<std::string>{"vemo"});
  EXPECT_TRUE(call("main", "fs:write_text_file", {{"path", picked}, {"text", "VEMO"}}).ok);
  EXPECT_EQ(call("main", "fs:read_text_file", {{"path", picked}}).value, "VEMO");
  // Choosing a file opens that one file: its neighbour in the same folder stays out of reach.
  EXPECT_EQ(call("main", "fs:write_text_file", {{"path", (docs / "other.vemo").string()}, {"text", "x"}}).code,
            kCodeForbidden);

  const std::string chosen = (root / "usb").string();
  fs::create_directories(chosen);
  host.dialog_answer = std::vector<std::string>{chosen};
  EXPECT_EQ(call("main", "dialog:open", {{"directory", true}}).value, chosen);
  // Choosing a folder opens everything below it, including levels that have yet to be created.
  EXPECT_TRUE(call("main", "fs:mkdir", {{"path", chosen + "/a/b"}, {"recursive", true}}).ok);

  host.dialog_answer = std::vector<std::string>{"/x/1.vemo", "/x/2.vemo"};
  // With "multiple" the reply is an array; the dialogs above gave a single text.
  EXPECT_EQ(call("main", "dialog:open", {{"multiple", true}}).value, json::parse(R"(["/x/1.vemo","/x/2.vemo"])"));
  host.dialog_answer.reset();
  EXPECT_TRUE(call("main", "dialog:open").value.is_null());
  // Filters must be a list, so a plain text is refused as an argument.
  EXPECT_EQ(call("main", "dialog:open", {{"filters", "vemo"}}).code, kCodeInvalidArgs);

  // Another start of the program reads the additions back.
  FileScope next(docs.string());
  // This scope is given the saved text by hand, so the checks below rest on what the first scope
  // wrote to disk and not on its memory.
  next.restore(*read_text_file((root / "config" / kPersistedScopeFile).string()));
  EXPECT_TRUE(next.check(picked).ok);
  // The path need not exist: "c" was never created, but it lies below the chosen folder.
  EXPECT_TRUE(next.check(chosen + "/a/b/c").ok);
}

TEST_F(BridgeTest, CloseRequestsEventsAndTheirNames) {
  EXPECT_TRUE(call("main", "event:listen", {{"event", kCloseRequestedEvent}}).ok);
  // Listening for this one event also tells the host to hold back closing, and unlistening lifts
  // that again further down.
  EXPECT_TRUE(host.intercept["main"]);
  EXPECT_TRUE(call("main", "event:answer_close_request", {{"id", 4}, {"close", false}}).ok);
  EXPECT_EQ(host.answers, (std::vector<std::pair<long long, bool>>{{4, false}}));
  // An id is a whole number in range before it is ever converted.
  for (const json& bad :
       {json(1e308), json(-1e308), json(1.5), json(-1), json(9007199254740992.0), json(uint64_t{18446744073709551615u}),
        json(int64_t{-9223372036854775807 - 1}), json("4"), json(true), json::array({4}), json()}) {
    // Refused are fractions, negative and huge numbers, texts, booleans, arrays and null.
    // 9007199254740992 is 2^53, one above the highest id that passes.
    EXPECT_EQ(call("main", "event:answer_close_request", {{"id", bad}, {"close", true}}).code, kCodeInvalidArgs)
        << bad.dump();
  }
  // 2^53 - 1 passes even when written as a floating-point number, since its value is whole and in
  // range.
  EXPECT_TRUE(call("main", "event:answer_close_request", {{"id", 9007199254740991.0}, {"close", true}}).ok);
  EXPECT_EQ(host.answers.size(), 2u) << "only the ids in range reached the window";
  EXPECT_TRUE(call("main", "event:unlisten", {{"event", kCloseRequestedEvent}}).ok);
  EXPECT_FALSE(host.intercept["main"]);
  // A window cannot send this event name to another, so a page cannot imitate a close request.
  EXPECT_EQ(call("mini-log", "event:emit_to", {{"target", "main"}, {"event", kCloseRequestedEvent}}).code,
            kCodeInvalidArgs);
  // Event names may not be empty or contain spaces, quotes, semicolons or non-ASCII letters.
  for (const char* bad : {"", "vemo tray", "a\"b", "x;y", "وی"})
    EXPECT_EQ(call("main", "event:emit_to", {{"target", "mini-log"}, {"event", bad}}).code, kCodeInvalidArgs) << bad;
  EXPECT_TRUE(call("main", "event:emit_to", {{"target", "mini-todo"}, {"event", "vemo-db-changed"}}).ok)
      << "a window that is not open simply misses it";
  host.delivered.clear();
  EXPECT_TRUE(call("mini-log", "event:emit", {{"event", "vemo-x"}, {"payload", 1}}).ok);
  // One for each of the two open windows: the sender gets its own event as well.
  EXPECT_EQ(host.delivered.size(), 2u);

  bridge->send_to_main("vemo-tray", "mini-log");
  EXPECT_EQ(host.delivered.back().event, "vemo-tray");
  EXPECT_EQ(host.delivered.back().payload, "mini-log");
  // No window sent this one, so the source is empty.
  EXPECT_EQ(host.delivered.back().source, "");
}

TEST_F(BridgeTest, NotificationsPathsAndAddresses) {
  EXPECT_EQ(call("main", "notification:is_permission_granted").value, false);
  // Without notifications the request is answered "denied", and it turns to "granted" as soon as
  // the host has them; nothing is remembered in between.
  EXPECT_EQ(call("main", "notification:request_permission").value, "denied");
  EXPECT_FALSE(call("main", "notification:notify", {{"title", "t"}}).ok);
  host.notifications = true;
  EXPECT_EQ(call("main", "notification:request_permission").value, "granted");
  EXPECT_TRUE(
      call("main", "notification:notify", {{"title", "Reminder: Physics"}, {"body", "Starts in 5 minutes."}}).ok);
  // One entry: the attempt made while notifications were off never reached the host.
  EXPECT_EQ(host.notified, std::vector<std::string>{"Reminder: Physics|Starts in 5 minutes."});
  EXPECT_EQ(call("main", "notification:notify", {{"body", "x"}}).code, kCodeInvalidArgs);

  // A floating window may ask for the folder's path, though it may not read what is in it.
  EXPECT_EQ(call("mini-log", "path:document_dir").value, docs.string());
  EXPECT_EQ(call("main", "path:join", {{"parts", {docs.string(), "Vemo Backups"}}}).value,
            (docs / "Vemo Backups").string());
  EXPECT_EQ(call("main", "path:join", {{"parts", "x"}}).code, kCodeInvalidArgs);

  EXPECT_TRUE(call("main", "opener:open_url", {{"url", "https://t.me/vemo"}}).ok);
  EXPECT_EQ(call("main", "opener:open_url", {{"url", "file:///etc/passwd"}}).code, kCodeForbidden);
  EXPECT_EQ(call("main", "opener:open_url", {{"url", "/home/student/a.vemo"}}).code, kCodeForbidden);
  // Of the three addresses only the web one was handed on; the file address and the bare path
  // stopped in the bridge.
  EXPECT_EQ(host.urls, std::vector<std::string>{"https://t.me/vemo"});
}

TEST_F(BridgeTest, AnOperationAddedToTheTableIsReachableOnlyByItsCallers) {
  // A copy, so the row added below leaves the program's own table as it is.
  std::vector<BridgeOperation> table = bridge_operations();
  table.push_back({"test:echo", "tests", Callers::Main, {{"word", ArgKind::Text}}, [](OperationCall& c) {
                     // The handler may dereference the word without a check: the row declares it
                     // as text, and a value of another type is refused before the handler runs.
                     c.reply(CallResult::success(*c.args.text("word") + " from " + c.label));
                   }});
  // Shares the host and the scope with the fixture's bridge but has its own table, so both can be
  // asked about the same operation.
  Bridge extended(host, *scope, tray, shortcut, DevicePlugin(VemoDevice{}), table);
  auto echo = [&](const std::string& label, const json& args) {
    std::optional<CallResult> got;
    extended.call(label, json{{"op", "test:echo"}, {"args", args}}.dump(), [&](const CallResult& r) { got = r; });
    EXPECT_TRUE(got.has_value());
    return got.value_or(CallResult::failure("no answer"));
  };
  EXPECT_EQ(echo("main", {{"word", "hi"}}).value, "hi from main");
  EXPECT_EQ(echo("main", {{"word", 3}}).code, kCodeInvalidArgs) << "its argument checks run before it";
  const CallResult refused = echo("mini-log", {{"word", "hi"}});
  EXPECT_EQ(refused.code, kCodeForbidden);
  EXPECT_EQ(refused.error, "not allowed: test:echo for the window \"mini-log\"");
  EXPECT_EQ(json::parse(callers_json(table))["test:echo"], "main") << "the stand-in of the shell sees it too";
  // The fixture's bridge does not know the name and answers "forbidden", not "unknown", even to
  // the main window.
  EXPECT_EQ(call("main", "test:echo", {{"word", "hi"}}).code, kCodeForbidden) << "not in the program's table";
}

TEST_F(BridgeTest, EveryOfferedOperationIsRefusedForTheWindowsItIsNotGivenTo) {
  host.notifications = true;
  for (const BridgeOperation& o : bridge_operations()) {
    // A row without a handler is listed but not offered, so there is no caller rule to try out.
    if (!o.handler) continue;
    const std::string op(o.op);
    // "stranger" is neither the main window nor a mini window, so a rule that lets every label in
    // would show here.
    for (const char* label : {"main", "mini-log", "mini-timer", "stranger"}) {
      // Sent without arguments, so many of these calls fail for that reason instead, which the
      // test does not count as a refusal.
      const CallResult r = call(label, op);
      // The code alone is not enough, because a path outside the scope is "forbidden" too; the
      // start of the text tells the two apart.
      const bool refused = r.code == kCodeForbidden && r.error.rfind("not allowed: ", 0) == 0;
      // Compared both ways: a caller wrongly let in fails the test just as one wrongly kept out.
      EXPECT_EQ(refused, !callers_include(o.callers, label)) << op << " " << label << ": " << r.error;
    }
  }
}

TEST(BridgeText, JoiningPaths) {
  EXPECT_EQ(join_paths({"/home/s/Documents", "Vemo Backups"}), "/home/s/Documents/Vemo Backups");
  // A part that starts with a slash replaces what came before it: "/a/" is dropped once "/b"
  // arrives.
  EXPECT_EQ(join_paths({"/a/", "/b", "c"}), "/b/c");
  EXPECT_EQ(join_paths({"/a", "b/../c", "./d//e/"}), "/a/c/d/e");
  // The root has no parent, so ".." is dropped there.
  EXPECT_EQ(join_paths({"/", "..", "x"}), "/x");
  // A relative path keeps the steps it cannot resolve: "a" uses up the first "..", the second
  // stays.
  EXPECT_EQ(join_paths({"a", "../../b"}), "../b");
  EXPECT_EQ(join_paths({}), ".");
}

TEST(BridgeText, DeliveryNeverLetsAPayloadBecomeCode) {
  // Each piece of this text could break out if copied as it is: the quote and bracket end the
  // call, the tag ends a script element, U+2028 has counted as a line break in JavaScript texts,
  // and the last backslash would escape the closing quote.
  const std::string message = event_message("vemo-db-reply", {{"x", "\");alert(1);//</script>\u2028\\"}}, "main");
  const std::string script = delivery_script(message);
  EXPECT_EQ(script.rfind("window.vemoBridge && window.vemoBridge.deliver(\"", 0), 0u);
  EXPECT_EQ(script.substr(script.size() - 3), "\");");
  // Read as unsigned, since a byte above 0x7f could otherwise be negative and pass the comparison.
  for (unsigned char c : script) EXPECT_LT(c, 0x80) << "only ASCII reaches the script";
  // The literal decodes back to the very message.
  const std::string literal = script.substr(std::string("window.vemoBridge && window.vemoBridge.deliver(").size());
  // The last two characters, the bracket and the semicolon, are cut off to leave the quoted
  // literal. The message is JSON inside a JSON string, so one parse gives back its text and a
  // second one its fields.
  EXPECT_EQ(json::parse(literal.substr(0, literal.size() - 2)).get<std::string>(), message);
  EXPECT_EQ(json::parse(message)["source"], "main");
  // An empty source reaches the page as null, not as an empty text.
  EXPECT_TRUE(json::parse(event_message("vemo-tray", "mini-log", ""))["source"].is_null());
  EXPECT_EQ(json::parse(close_request_message(3)), json::parse(R"({"kind":"close-requested","id":3})"));
}

TEST(BridgeText, TheUserScriptCarriesTheWindowsOwnLabel) {
  const std::string script = bridge_user_script("mini-log", "vemoBridge");
  // Searching backwards from position 0 can match only at the start, so this tests how the script
  // begins.
  EXPECT_EQ(script.rfind("(function installVemoBridge(LABEL, post)", 0), 0u);
  // The label is passed as a quoted argument written into the script, so the page does not supply
  // it itself.
  EXPECT_NE(script.find(")(\"mini-log\", (text) => window.webkit.messageHandlers[\"vemoBridge\"].postMessage(text));"),
            std::string::npos);
}
