/*
 * Runs commands by name with JSON arguments against a fake window host, and checks the plain
 * functions beside them: mini window specs, the software rendering rule and the tray model. Each
 * fixture test starts with a new host, tray and shortcut flag, all handed to the AppCommands
 * object. A test changes those objects directly, runs a command, then reads the reply and what the
 * host or the tray recorded.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app_commands.h"

using namespace vemo;

namespace {

// Keeps windows as map entries whose size, on-top flag and show count the tests read and change
// directly. The main window is open from the start, so one mini window makes two entries.
struct FakeWindows : WindowHost {
  struct Win {
    int width, height;
    bool on_top;
    int shown = 0;
  };
  std::map<std::string, Win> windows{{"main", {1200, 800, false}}};
  // Holds show_main, bring_back and successful creations in call order. set_on_top and quit leave
  // no entry, so an empty log says nothing about them.
  std::vector<std::string> log;
  bool fail_create = false;
  bool software = false;
  int quits = 0;

  bool has_window(const std::string& label) override { return windows.count(label) > 0; }
  void show_main() override {
    log.push_back("show_main");
    // Without this check operator[] would add a main window in the test that has cleared the map.
    if (windows.count("main")) windows["main"].shown++;
  }
  void bring_back(const std::string& label, bool on_top) override {
    log.push_back("bring_back " + label);
    windows[label].on_top = on_top;
    windows[label].shown++;
  }
  CallResult create_mini(const MiniWindowSpec& s) override {
    // Failing before the log and the map are touched makes a failed creation leave no trace.
    if (fail_create) return CallResult::failure("no display");
    log.push_back("create " + s.label + " " + s.page + " " + s.title);
    windows[s.label] = Win{s.width, s.height, s.on_top, 1};
    return CallResult::success();
  }
  CallResult set_on_top(const std::string& label, bool on_top) override {
    // operator[] adds an entry for an unknown label, so a call made for a window that is not open
    // shows up as a stray window in the map.
    windows[label].on_top = on_top;
    return CallResult::success();
  }
  void quit() override { ++quits; }
  bool software_rendering() override { return software; }
};

// The members are initialised in the order declared, so `commands` has to stay last: it is built
// from the three above it.
struct AppCommandsTest : testing::Test {
  FakeWindows host;
  TrayItems tray;
  ShortcutFlag shortcut;
  AppCommands commands{host, tray, shortcut};
  // json::parse throws on bad text, so a typing error in a test's arguments fails that test
  // instead of reaching the command.
  CallResult run(const char* name, const char* args) { return commands.run(name, json::parse(args)); }
};

}  // namespace

TEST(MiniWindows, KindsSizesAndTheExactSpelling) {
  struct Case {
    const char* kind;
    int w, h;
  };
  for (const Case& c : {Case{"log", 400, 620}, Case{"timer", 320, 220}, Case{"todo", 340, 440}}) {
    const auto s = mini_window_spec(c.kind, true);
    // Stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(s) << c.kind;
    EXPECT_EQ(s->label, std::string("mini-") + c.kind);
    EXPECT_EQ(s->width, c.w);
    EXPECT_EQ(s->height, c.h);
    EXPECT_EQ(s->min_width, 260);
    EXPECT_EQ(s->min_height, 160);
    EXPECT_EQ(s->page, "mini.html");
    EXPECT_EQ(s->title, "Vemo");
  }
  // The kind is matched whole and by case: a trailing space or the finished label "mini-log" is as
  // unknown as an empty text.
  for (const char* bad : {"LOG", "", "Log", "log ", "mini-log", "main", "../log"})
    EXPECT_FALSE(mini_window_spec(bad, true)) << bad;
}

TEST_F(AppCommandsTest, MiniOpenTwiceMakesOneWindowAndLeavesItsSizeAlone) {
  EXPECT_TRUE(run("mini_open", R"({"kind":"log","onTop":true})").ok);
  host.windows["mini-log"].width = 500;  // the student resized it
  const CallResult again = run("mini_open", R"({"kind":"log","onTop":false})");
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.value.is_null());
  // The main window and one mini-log; a second creation under the same label would not change this
  // count, which is why the log is compared as well.
  EXPECT_EQ(host.windows.size(), 2u);
  EXPECT_EQ(host.windows["mini-log"].width, 500);
  EXPECT_FALSE(host.windows["mini-log"].on_top);
  EXPECT_EQ(host.log, (std::vector<std::string>{"create mini-log mini.html Vemo", "bring_back mini-log"}));
}

TEST_F(AppCommandsTest, UnknownKindsTouchNothing) {
  for (const char* args : {R"({"kind":"LOG","onTop":true})", R"({"kind":"","onTop":true})"}) {
    const CallResult r = run("mini_open", args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "unknown window");
  }
  EXPECT_TRUE(host.log.empty());
  // A known kind gets as far as create_mini, and the host's own error text comes back unchanged.
  host.fail_create = true;
  EXPECT_EQ(run("mini_open", R"({"kind":"todo","onTop":true})").error, "no display");
}

TEST_F(AppCommandsTest, ArgumentsAreCheckedBeforeTheCommandRuns) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  };
  for (const Case& c :
       {Case{"mini_open", R"({"kind":"log","onTop":"yes"})", "onTop"}, Case{"mini_open", R"({"onTop":true})", "kind"},
        Case{"mini_open", R"({"kind":3,"onTop":true})", "kind"}, Case{"mini_set_on_top", R"({"kind":"log"})", "onTop"},
        Case{"tray_texts", R"({})", "texts"}, Case{"tray_texts", R"({"texts":["a"]})", "texts"},
        Case{"tray_texts", R"({"texts":{"open":"Open","quit":7}})", "texts"}}) {
    const CallResult r = run(c.name, c.args);
    EXPECT_FALSE(r.ok) << c.name << c.args;
    EXPECT_EQ(r.code, kCodeInvalidArgs) << c.args;
    // The error has to name the offending argument in backquotes, so each case carries the key
    // expected there.
    EXPECT_NE(r.error.find(std::string("`") + c.key + "`"), std::string::npos) << r.error;
  }
  EXPECT_TRUE(host.log.empty());
  // The last case pairs a good "open" with a bad "quit". An unchanged first label shows that the
  // whole map is checked before anything is relabelled.
  EXPECT_EQ(tray.items()[0].label, builtin_tray_items()[0].label) << "no label changed by a refused call";
  EXPECT_EQ(run("mini_open", "[]").code, kCodeInvalidArgs);
  const CallResult unknown = run("mini_close", "{}");
  EXPECT_EQ(unknown.code, kCodeUnknown);
  EXPECT_EQ(unknown.error, "command mini_close not found");
}

TEST_F(AppCommandsTest, SetOnTopWithoutAWindowIsQuietlyNull) {
  const CallResult r = run("mini_set_on_top", R"({"kind":"timer","onTop":false})");
  EXPECT_TRUE(r.ok);
  // Had the command called set_on_top without asking for the window first, the fake would have
  // created this entry.
  EXPECT_FALSE(host.windows.count("mini-timer"));
  run("mini_open", R"({"kind":"timer","onTop":true})");
  EXPECT_TRUE(run("mini_set_on_top", R"({"kind":"timer","onTop":false})").ok);
  EXPECT_FALSE(host.windows["mini-timer"].on_top);
  // An unknown kind succeeds here, while mini_open answers the same kind of mistake with an error.
  EXPECT_TRUE(run("mini_set_on_top", R"({"kind":"nothing","onTop":false})").ok);
}

TEST_F(AppCommandsTest, TrayTextsRelabelsNamedItemsOnly) {
  std::vector<std::string> set;
  tray.set_label_setter([&](const std::string& id, const std::string& label) {
    set.push_back(id + "=" + label);
    return id != "mini-todo";  // this one cannot be changed
  });
  EXPECT_TRUE(run("tray_texts", R"({"texts":{"open":"Open Vemo","nothing":"x","mini-todo":"Today"}})").ok);
  const auto items = tray.items();
  const auto builtin = builtin_tray_items();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].label, "Open Vemo");
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(items[i].id, builtin[i].id);
    EXPECT_EQ(items[i].label, builtin[i].label) << items[i].id;
  }
  EXPECT_EQ(set, (std::vector<std::string>{"open=Open Vemo", "mini-todo=Today"}));
  set.clear();
  EXPECT_TRUE(run("tray_texts", R"({"texts":{}})").ok);
  EXPECT_TRUE(set.empty());
}

TEST_F(AppCommandsTest, ShortcutStateMainShowAndQuit) {
  EXPECT_EQ(run("shortcut_state", "{}").value, json::parse(R"({"key":"Ctrl+Shift+L","ok":false})"));
  shortcut.set(true);
  EXPECT_EQ(run("shortcut_state", "{}").value, json::parse(R"({"key":"Ctrl+Shift+L","ok":true})"));
  EXPECT_TRUE(run("main_show", "{}").ok);
  EXPECT_EQ(host.windows["main"].shown, 1);
  host.windows.clear();
  EXPECT_TRUE(run("main_show", "{}").value.is_null()) << "null even without a main window";
  EXPECT_TRUE(run("app_quit", "{}").ok);
  EXPECT_EQ(host.quits, 1);
}

TEST_F(AppCommandsTest, RenderStateSaysWhetherDrawingRunsOnTheProcessor) {
  EXPECT_EQ(run("render_state", "{}").value, json::parse(R"({"software":false})"));
  // Changing the host between two calls shows that the answer is asked for again each time and not
  // kept from the first.
  host.software = true;
  EXPECT_EQ(run("render_state", "{}").value, json::parse(R"({"software":true})"));
}

TEST(SoftwareRendering, MesaVariablesAndRenderNodes) {
  struct Case {
    const char* always_software;
    const char* gallium_driver;
    bool render_node;
    bool software;
  };
  // A null pointer is an unset variable. "0", "false" and an empty text do not switch software
  // rendering on, and a hardware driver's name does not make up for a missing render node, as the
  // last row shows.
  const Case cases[] = {
      {nullptr, nullptr, true, false},    {nullptr, nullptr, false, true},   {"1", nullptr, true, true},
      {"true", nullptr, true, true},      {"0", nullptr, true, false},       {"false", nullptr, true, false},
      {"", nullptr, true, false},         {nullptr, "llvmpipe", true, true}, {nullptr, "softpipe", true, true},
      {nullptr, "radeonsi", true, false}, {nullptr, "iris", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(software_rendering(c.always_software, c.gallium_driver, c.render_node), c.software)
        << (c.always_software ? c.always_software : "-") << " " << (c.gallium_driver ? c.gallium_driver : "-") << " "
        << c.render_node;
}

TEST(TrayModel, ItemsLabelsOrderAndActions) {
  const auto items = builtin_tray_items();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"open", "باز کردن ویمو"},     {"mini-log", "ثبت سریع شناور"},        {"mini-timer", "تایمر کوچک"},
      {"mini-todo", "کارهای امروز"}, {"timer-toggle", "شروع / توقف تایمر"}, {"quit", "خروج از ویمو"}};
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].id, expected[i].first);
    EXPECT_EQ(items[i].label, expected[i].second);
  }
  std::string order;
  // Every entry is followed by a space, separators being written as "|", so the expected text ends
  // in a space too.
  for (const TrayEntry& e : tray_menu_order()) order += (e.separator() ? "|" : e.id) + " ";
  EXPECT_EQ(order, "open | mini-log mini-timer mini-todo | timer-toggle | quit ");
  EXPECT_EQ(tray_action("open"), TrayAction::ShowMain);
  EXPECT_EQ(tray_action("quit"), TrayAction::Quit);
  for (const char* id : {"mini-log", "mini-timer", "mini-todo", "timer-toggle"})
    EXPECT_EQ(tray_action(id), TrayAction::SendToPage);
}
