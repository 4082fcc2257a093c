/*
 * Turns saved window bounds from JSON text into a map and back, and works out from that map where
 * a window opens. A saved entry passes through parse_window_states, which drops what it cannot
 * use, then place_window, which chooses between remembered and configured bounds, then
 * fit_to_area, which clamps the result to a work area. The functions share no state: each takes
 * its input and returns a new value.
 */
#include "window_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json_text.h"

namespace vemo {

using nlohmann::json;

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  // With exceptions off, broken text gives a discarded value; that is no object either, so the
  // next check covers syntax errors and a top-level array alike.
  const json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return states;
  for (const auto& [label, v] : doc.items()) {
    if (!v.is_object()) continue;
    // Positions within a million pixels either way (anything further is no screen's), sizes up to 100000.
    auto whole = [&](const char* k, long long min, long long max) {
      // Bounds are tested before the get<int>() calls below, so none of those conversions can
      // overflow. A float such as 800.0 is refused.
      return v.contains(k) && v[k].is_number_integer() && whole_number_in(v[k], min, max).has_value();
    };
    // A missing or mistyped flag takes its fallback; a bad bound costs the whole entry.
    auto flag = [&](const char* k, bool fallback) {
      return v.contains(k) && v[k].is_boolean() ? v[k].get<bool>() : fallback;
    };
    if (!whole("width", 1, 100000) || !whole("height", 1, 100000) || !whole("x", -1000000, 1000000) ||
        !whole("y", -1000000, 1000000))
      continue;
    WindowState s;
    s.x = v["x"].get<int>();
    s.y = v["y"].get<int>();
    s.width = v["width"].get<int>();
    s.height = v["height"].get<int>();
    s.maximized = flag("maximized", false);
    s.decorated = flag("decorated", true);
    s.fullscreen = flag("fullscreen", false);
    states[label] = s;
  }
  return states;
}

std::string serialize_window_states(const WindowStates& states) {
  json doc = json::object();
  for (const auto& [label, s] : states) {
    doc[label] = {{"x", s.x},
                  {"y", s.y},
                  {"width", s.width},
                  {"height", s.height},
                  {"maximized", s.maximized},
                  {"decorated", s.decorated},
                  {"fullscreen", s.fullscreen}};
  }
  return json_text(doc, 2) + "\n";
}

Placement place_window(const WindowStates& states, const std::string& label, int width, int height, int min_width,
                       int min_height) {
  Placement p;
  const auto it = states.find(label);
  if (it == states.end()) {
    p.width = width;
    p.height = height;
  } else {
    const WindowState& s = it->second;
    p.x = s.x;
    p.y = s.y;
    p.width = s.width;
    p.height = s.height;
    p.centered = false;
    p.maximized = s.maximized;
    p.decorated = s.decorated;
    p.fullscreen = s.fullscreen;
  }
  // Remembered sizes are raised too: a saved width of 200 with a minimum of 260 opens at 260.
  p.width = std::max(p.width, min_width);
  p.height = std::max(p.height, min_height);
  return p;
}

Placement fit_to_area(Placement p, const WorkArea& area, int min_width, int min_height) {
  if (area.width <= 0 || area.height <= 0) return p;
  p.width = std::max(std::min(p.width, area.width), min_width);
  p.height = std::max(std::min(p.height, area.height), min_height);
  // A centred placement has no position to move. Otherwise x 3000 with width 800 in an area from 0
  // to 1920 becomes 1120.
  if (!p.centered) {
    // The far edge first, then the near one: a window larger than the area keeps its top-left corner in it.
    p.x = std::max(std::min(p.x, area.x + area.width - p.width), area.x);
    p.y = std::max(std::min(p.y, area.y + area.height - p.height), area.y);
  }
  return p;
}

}  // namespace vemo
