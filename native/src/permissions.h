// Which window may call which operation of the script bridge. Windows are named by exact label; the
// operations and who may call them are the bridge's table (bridge_operations.h); anything not in it is
// refused for every window. The program's own app commands are not in the table: every window may call them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vemo {

enum class WindowGroup { Main, Floating };

// `main` is the main group; "mini-log", "mini-timer", "mini-todo" the floating group; nothing else.
std::optional<WindowGroup> window_group(std::string_view label);

// The windows an operation is given to.
enum class Callers { Main, Floating, Both };

bool callers_include(Callers callers, std::string_view label);

// Operations that no window may call (the table gives them to nobody); kept so the tests can prove it.
const std::vector<std::string_view>& refused_for_every_window();

// The operation key of a device plugin command: "plugin:vemo-device|" + the command.
inline constexpr std::string_view kDevicePluginPrefix = "plugin:vemo-device|";

// By the program's table.
bool operation_allowed(std::string_view label, std::string_view op);

}  // namespace vemo
