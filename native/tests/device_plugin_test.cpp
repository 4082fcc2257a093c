/*
 * Sends commands with JSON arguments through DevicePlugin and checks which refusal comes back. The
 * tests together fix an order: unknown commands and bad arguments are reported first, then action
 * names that are not on the list, and a well-formed request ends with the Android-only error.
 */
#include <gtest/gtest.h>

#include "device_plugin.h"

using namespace vemo;

namespace {
CallResult run(const char* command, const char* args) {
  return DevicePlugin(VemoDevice{}).run(command, json::parse(args));
}
}  // namespace

TEST(DevicePlugin, EveryCommandRefusesOnThisPlatform) {
  // The arguments here are complete and of the right type, so the error can't come from argument
  // checking.
  struct Case {
    const char* command;
    const char* args;
  };
  for (const Case& c : {Case{"share", R"({"name":"a.vemo","data":"x","mime":"text/plain","title":"t"})"},
                        Case{"read_file", R"({"folder":"f","name":"n"})"},
                        Case{"write_file", R"({"folder":"f","name":"n","data":"d"})"},
                        Case{"list_files", R"({"folder":"f"})"}, Case{"delete_file", R"({"folder":"f","name":"n"})"},
                        Case{"pick_folder", "{}"}, Case{"android_call", R"({"name":"takeAction"})"},
                        Case{"android_call", R"({"name":"batterySettings","payload":[1,2]})"}}) {
    const CallResult r = run(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error, "only on Android") << c.command << " " << c.args;
  }
}

TEST(DevicePlugin, AndroidCallChecksTheActionNameExactly) {
  // Pins the size of the list, so adding or dropping an action must be a deliberate change here
  // too.
  ASSERT_EQ(kAndroidActions.size(), 14u);
  for (std::string_view name : kAndroidActions) {
    const std::string args = json{{"name", name}}.dump();
    EXPECT_EQ(run("android_call", args.c_str()).error, "only on Android") << name;
  }
  // Near misses show that the match is exact: other case, a trailing space, the empty string, and
  // "share", which is a command but not an action.
  for (const char* name : {"takeaction", "TAKEACTION", "takeAction ", "", "openSettings", "share"}) {
    const std::string args = json{{"name", name}, {"payload", {{"x", 1}}}}.dump();
    EXPECT_EQ(run("android_call", args.c_str()).error, "not allowed") << name;
  }
}

TEST(DevicePlugin, ArgumentErrorsComeBeforeTheRefusal) {
  struct Case {
    const char* command;
    const char* args;
    const char* key;
  };
  for (const Case& c :
       {Case{"share", R"({"name":"a","data":"x","mime":"m"})", "title"},
        Case{"share", R"({"name":"a","data":1,"mime":"m","title":"t"})", "data"},
        Case{"read_file", R"({"folder":"f"})", "name"}, Case{"write_file", R"({"folder":"f","name":"n"})", "data"},
        Case{"list_files", R"({})", "folder"}, Case{"delete_file", R"({"name":"n"})", "folder"},
        Case{"android_call", R"({"payload":{}})", "name"}, Case{"android_call", R"({"name":5})", "name"}}) {
    const CallResult r = run(c.command, c.args);
    EXPECT_EQ(r.code, kCodeInvalidArgs) << c.command << " " << c.args;
    // The message must quote the offending key in backticks, both when it is absent and when its
    // value has the wrong type.
    EXPECT_NE(r.error.find(std::string("`") + c.key + "`"), std::string::npos) << r.error;
  }
  // An array is refused even for a command that needs no keys.
  EXPECT_EQ(run("pick_folder", "[]").code, kCodeInvalidArgs);
  EXPECT_EQ(run("format_disk", "{}").code, kCodeUnknown);
}
