// The system-wide Ctrl+Shift+L, grabbed on the X11 root window.
#pragma once

#include <functional>

namespace vemo {

// Grabs the combination (also with Caps Lock or Num Lock on) and calls `pressed` on every press; a release
// does nothing. False when another client already holds it, or when the display is not X11.
bool grab_global_shortcut(std::function<void()> pressed);

}  // namespace vemo
