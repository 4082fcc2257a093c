// Which window may call which operation of the script bridge. Windows are named by exact label; anything
// not in the table is refused for every window. The program's own app commands are not in the table:
// every window may call them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vemo {

enum class WindowGroup { Main, Floating };

// `main` is the main group; "mini-log", "mini-timer", "mini-todo" the floating group; nothing else.
std::optional<WindowGroup> window_group(std::string_view label);

struct Permission {
  std::string_view area;
  std::string_view op;  // "area:name", as the bridge names it
  bool main;
  bool floating;
};

const std::vector<Permission>& permission_table();

// Operations that no window may call (the table gives them to nobody); kept so the tests can prove it.
const std::vector<std::string_view>& refused_for_every_window();

// The operation key of a device plugin command: "plugin:vemo-device|" + the command.
inline constexpr std::string_view kDevicePluginPrefix = "plugin:vemo-device|";

bool operation_allowed(std::string_view label, std::string_view op);

}  // namespace vemo
