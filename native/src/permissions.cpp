/*
 * Answers one question, whether the window with this label may use this operation key, by joining
 * two lookups. The label is turned into a group, the key into a row of the bridge's table, and the
 * row's callers are compared with the group. A miss in either lookup means refusal, so a new
 * window or operation stays shut out until it is listed.
 */
#include "permissions.h"

#include "bridge_operations.h"

namespace vemo {

std::optional<WindowGroup> window_group(std::string_view label) {
  if (label == "main") return WindowGroup::Main;
  if (label == "mini-log" || label == "mini-timer" || label == "mini-todo") return WindowGroup::Floating;
  return std::nullopt;
}

bool callers_include(Callers callers, std::string_view label) {
  const auto group = window_group(label);
  if (!group) return false;
  return callers == Callers::Both || (callers == Callers::Main) == (*group == WindowGroup::Main);
}

// operation_allowed does not read this list, so adding a key here refuses nothing by itself.
const std::vector<std::string_view>& refused_for_every_window() {
  static const std::vector<std::string_view> list = {
      // the page's own alert, question and confirmation boxes
      "dialog:message", "dialog:ask", "dialog:confirm",
      // the shortcut is registered natively
      "global-shortcut:register", "global-shortcut:register_all", "global-shortcut:unregister",
      "global-shortcut:unregister_all", "global-shortcut:is_registered",
      // window states are saved natively
      "window-state:save_window_state", "window-state:restore_state", "window-state:filename",
      // opening a file path with its default application
      "opener:open_path",
      // every other file command
      "fs:copy_file", "fs:rename", "fs:truncate", "fs:ftruncate", "fs:watch", "fs:unwatch", "fs:seek", "fs:fstat",
      "fs:lstat", "fs:read", "fs:read_text_file_lines", "fs:size", "fs:create",
      // every other window and web-view setter
      "window:create", "window:set_size", "window:set_position", "window:set_title", "window:set_decorations",
      "window:set_fullscreen", "window:set_min_size", "window:set_resizable", "window:maximize", "window:minimize",
      "window:start_dragging", "window:set_always_on_bottom", "window:set_icon", "webview:create_webview",
      "webview:create_webview_window", "webview:set_webview_size", "webview:set_webview_position",
      "webview:set_webview_zoom", "webview:webview_close"};
  return list;
}

bool operation_allowed(std::string_view label, std::string_view op) {
  const BridgeOperation* found = find_operation(bridge_operations(), op);
  return found && callers_include(found->callers, label);
}

}  // namespace vemo
