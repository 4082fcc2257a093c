#include "permissions.h"

#include <string>

namespace vemo {

std::optional<WindowGroup> window_group(std::string_view label) {
  if (label == "main") return WindowGroup::Main;
  if (label == "mini-log" || label == "mini-timer" || label == "mini-todo") return WindowGroup::Floating;
  return std::nullopt;
}

namespace {

std::vector<Permission> build_table() {
  std::vector<Permission> t;
  auto both = [&](std::string_view area, std::initializer_list<std::string_view> ops) {
    for (auto op : ops) t.push_back({area, op, true, true});
  };
  auto main_only = [&](std::string_view area, std::initializer_list<std::string_view> ops) {
    for (auto op : ops) t.push_back({area, op, true, false});
  };
  auto floating_only = [&](std::string_view area, std::initializer_list<std::string_view> ops) {
    for (auto op : ops) t.push_back({area, op, false, true});
  };

  both("application information",
       {"app:name", "app:version", "app:identifier", "app:framework_version", "app:bundle_type",
        "app:supports_multiple_windows", "app:add_listener", "app:remove_listener"});
  // Hearing about a close request is listening to an event; answering it belongs with it.
  both("events", {"event:emit", "event:emit_to", "event:listen", "event:unlisten", "event:answer_close_request"});
  both("images", {"image:new", "image:from_bytes", "image:from_path", "image:rgba", "image:size"});
  both("menus", {"menu:new", "menu:create_default", "menu:append", "menu:prepend", "menu:insert", "menu:remove",
                 "menu:remove_at", "menu:items", "menu:get", "menu:popup", "menu:text", "menu:set_text",
                 "menu:set_enabled", "menu:is_enabled", "menu:set_checked", "menu:is_checked",
                 "menu:set_accelerator", "menu:set_icon", "menu:set_as_app_menu", "menu:set_as_window_menu",
                 "menu:set_as_help_menu", "menu:set_as_windows_menu"});
  both("paths", {"path:resolve_directory", "path:document_dir", "path:resolve", "path:normalize", "path:join",
                 "path:dirname", "path:basename", "path:extname", "path:is_absolute"});
  both("resources", {"resources:close"});
  both("tray", {"tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_icon_as_template",
                "tray:set_menu", "tray:set_tooltip", "tray:set_title", "tray:set_visible", "tray:set_temp_dir_path",
                "tray:set_show_menu_on_left_click"});
  both("web views", {"webview:get_all_webviews", "webview:webview_position", "webview:webview_size",
                     "webview:internal_toggle_devtools"});
  both("window queries",
       {"window:get_all_windows", "window:scale_factor", "window:inner_position", "window:outer_position",
        "window:inner_size", "window:outer_size", "window:is_fullscreen", "window:is_minimized",
        "window:is_maximized", "window:is_focused", "window:is_decorated", "window:is_resizable",
        "window:is_maximizable", "window:is_minimizable", "window:is_closable", "window:is_visible",
        "window:is_enabled", "window:is_always_on_top", "window:title", "window:theme", "window:current_monitor",
        "window:primary_monitor", "window:available_monitors", "window:monitor_from_point",
        "window:cursor_position", "window:activity_name", "window:scene_identifier", "window:toggle_maximize"});
  main_only("window operations",
            {"window:show", "window:hide", "window:unminimize", "window:set_focus", "window:destroy"});
  floating_only("window operations", {"window:close", "window:set_always_on_top"});
  main_only("file dialogs", {"dialog:open", "dialog:save"});
  main_only("file access", {"fs:exists", "fs:mkdir", "fs:open", "fs:read_dir", "fs:read_file", "fs:read_text_file",
                            "fs:remove", "fs:stat", "fs:write", "fs:write_file", "fs:write_text_file"});
  main_only("notifications",
            {"notification:is_permission_granted", "notification:request_permission",
             "notification:check_permissions", "notification:permission_state", "notification:notify",
             "notification:show", "notification:batch", "notification:cancel", "notification:get_pending",
             "notification:get_active", "notification:remove_active", "notification:register_action_types",
             "notification:register_listener", "notification:remove_listener", "notification:create_channel",
             "notification:delete_channel", "notification:list_channels"});
  main_only("URL opener", {"opener:open_url", "opener:reveal_item_in_dir"});
  main_only("device plugin vemo-device",
            {"plugin:vemo-device|share", "plugin:vemo-device|read_file", "plugin:vemo-device|write_file",
             "plugin:vemo-device|list_files", "plugin:vemo-device|delete_file", "plugin:vemo-device|pick_folder",
             "plugin:vemo-device|android_call"});
  return t;
}

}  // namespace

const std::vector<Permission>& permission_table() {
  static const std::vector<Permission> table = build_table();
  return table;
}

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
  const auto group = window_group(label);
  if (!group) return false;
  for (const Permission& p : permission_table()) {
    if (p.op != op) continue;
    return *group == WindowGroup::Main ? p.main : p.floating;
  }
  return false;
}

}  // namespace vemo
