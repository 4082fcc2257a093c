#include "window_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json_file.h"

namespace vemo {

using nlohmann::json;

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  const json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return states;
  for (const auto& [label, v] : doc.items()) {
    if (!v.is_object()) continue;
    auto whole = [&](const char* k) { return v.contains(k) && v[k].is_number_integer(); };
    auto flag = [&](const char* k, bool fallback) {
      return v.contains(k) && v[k].is_boolean() ? v[k].get<bool>() : fallback;
    };
    if (!whole("width") || !whole("height") || !whole("x") || !whole("y")) continue;
    WindowState s;
    s.x = v["x"].get<int>();
    s.y = v["y"].get<int>();
    s.width = v["width"].get<int>();
    s.height = v["height"].get<int>();
    if (s.width <= 0 || s.height <= 0 || s.width > 100000 || s.height > 100000) continue;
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
  p.width = std::max(p.width, min_width);
  p.height = std::max(p.height, min_height);
  return p;
}

}  // namespace vemo
