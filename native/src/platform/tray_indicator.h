// The tray icon and its menu, through Ayatana AppIndicator (a StatusNotifierItem; desktops without a
// status-notifier host simply show nothing).
#pragma once

#include <functional>
#include <string>

#include "tray_menu.h"

namespace vemo {

// Builds the menu from the tray model and shows the icon. `chosen` gets the item id of every choice.
// `icon_path` is a PNG file, or empty for no icon. Fills `error` and answers false when it cannot be made.
bool create_tray(TrayItems& items, const std::string& icon_path, std::function<void(const std::string&)> chosen,
                 std::string& error);

}  // namespace vemo
