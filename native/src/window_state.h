// Remembered bounds of every window, by label. Visibility is never kept.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vemo {

struct WindowState {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
};

using WindowStates = std::map<std::string, WindowState>;

inline constexpr const char* kWindowStateFile = ".window-state.json";

// Unreadable content gives no states, as on a first start; an unusable entry is skipped.
WindowStates parse_window_states(std::string_view text);
std::string serialize_window_states(const WindowStates& states);

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool centered = true;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
};

// Where a window opens: its remembered state when there is one, else the configured size centred.
// The minimum size always applies.
Placement place_window(const WindowStates& states, const std::string& label, int width, int height, int min_width,
                       int min_height);

// The usable part of a monitor (without panels and docks), in screen coordinates.
struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// The placement made to fit the work area: no larger than it (but never below the window's minimum size)
// and, when it has a position, moved inside it. A remembered state from another screen, or a damaged one,
// opens as a window the student can see and reach. An area without a size changes nothing.
Placement fit_to_area(Placement p, const WorkArea& area, int min_width, int min_height);

}  // namespace vemo
