/*
 * Checks which window labels may run which bridge operations. A hand-written table gives the
 * expected answer for the main window and the floating ones, and operation_allowed is asked about
 * each row. The later tests hold the two lists, bridge_operations and refused_for_every_window,
 * against each other and against that lookup. The tests share only the floating labels and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bridge_operations.h"
#include "permissions.h"

using namespace vemo;

namespace {
const char* kFloating[] = {"mini-log", "mini-timer", "mini-todo"};
}

TEST(Permissions, WindowGroupsAreExactLabels) {
  EXPECT_EQ(window_group("main"), WindowGroup::Main);
  for (const char* l : kFloating) EXPECT_EQ(window_group(l), WindowGroup::Floating) << l;
  // Near misses of real labels: other case, a trailing space, the bare prefix, an unknown suffix,
  // more text after a real label. They show that the whole label is compared, not its start.
  for (const char* l : {"Main", "main ", "mini-", "mini-LOG", "mini-other", "", "mini-log/x"})
    EXPECT_EQ(window_group(l), std::nullopt) << l;
}

TEST(Permissions, EachOperationGoesToTheGroupsTheTableNames) {
  // The expected answers are written out here and not read from bridge_operations(), so a changed
  // grant fails until its row is changed too. The loop visits only these rows: a new operation
  // needs one to be checked here.
  struct Case {
    const char* op;
    bool main;
    bool floating;
  };
  const Case cases[] = {
      {"event:emit_to", true, true},
      {"event:listen", true, true},
      {"event:answer_close_request", true, true},
      {"path:document_dir", true, true},
      {"path:join", true, true},
      {"window:inner_size", true, true},
      {"window:show", true, false},
      {"window:hide", true, false},
      {"window:unminimize", true, false},
      {"window:set_focus", true, false},
      {"window:destroy", true, false},
      {"window:close", false, true},
      {"window:set_always_on_top", false, true},
      {"dialog:open", true, false},
      {"dialog:save", true, false},
      {"fs:exists", true, false},
      {"fs:mkdir", true, false},
      {"fs:read_dir", true, false},
      {"fs:read_file", true, false},
      {"fs:read_text_file", true, false},
      {"fs:remove", true, false},
      {"fs:stat", true, false},
      {"fs:write_file", true, false},
      {"fs:write_text_file", true, false},
      {"notification:is_permission_granted", true, false},
      {"notification:request_permission", true, false},
      {"notification:notify", true, false},
      {"opener:open_url", true, false},
      {"plugin:vemo-device|share", true, false},
      {"plugin:vemo-device|android_call", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(operation_allowed("main", c.op), c.main) << c.op;
    for (const char* l : kFloating) EXPECT_EQ(operation_allowed(l, c.op), c.floating) << c.op << " " << l;
    // A label in neither group gets nothing, not even what both groups may do.
    EXPECT_FALSE(operation_allowed("stranger", c.op)) << c.op;
  }
}

TEST(Permissions, WhatNoWindowIsGivenIsRefusedEverywhere) {
  std::set<std::string_view> listed;
  for (const BridgeOperation& p : bridge_operations()) listed.insert(p.op);
  for (std::string_view op : refused_for_every_window()) {
    // An operation belongs in one list or the other; in both, the grant and the refusal would
    // contradict each other.
    EXPECT_EQ(listed.count(op), 0u) << op << " is both given and refused";
    EXPECT_FALSE(operation_allowed("main", op)) << op;
    for (const char* l : kFloating) EXPECT_FALSE(operation_allowed(l, op)) << op;
  }
  // Operation names must match exactly as well: no bare prefix, trailing space or upper case gets
  // through.
  for (const char* op : {"", "fs:", "fs:write_file ", "FS:WRITE_FILE", "plugin:vemo-device|", "invoke"})
    EXPECT_FALSE(operation_allowed("main", op)) << op;
}

TEST(Permissions, NoOperationIsListedTwice) {
  std::set<std::string_view> seen;
  // insert().second is false when the name is already in the set, and string_view compares the
  // text, not the pointer.
  for (const BridgeOperation& p : bridge_operations()) EXPECT_TRUE(seen.insert(p.op).second) << p.op;
}
