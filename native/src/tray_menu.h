// The tray menu's items and the global shortcut's flag: the model the native tray is built from, and the
// shared state that `tray_texts` and `shortcut_state` read, each behind its own lock.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "call_result.h"

namespace vemo {

inline constexpr const char* kTrayId = "vemo";
inline constexpr const char* kTrayTooltip = "Vemo";
inline constexpr const char* kShortcutText = "Ctrl+Shift+L";

struct TrayItem {
  std::string id;
  std::string label;
};

// One entry of the menu in order: an item id, or a separator (empty id).
struct TrayEntry {
  std::string id;
  bool separator() const { return id.empty(); }
};

// The six items with their built-in Persian labels, in creation order.
std::vector<TrayItem> builtin_tray_items();
// open; separator; mini-log, mini-timer, mini-todo; separator; timer-toggle; separator; quit.
std::vector<TrayEntry> tray_menu_order();

// What a chosen tray item does: the two the shell handles itself, or an event for the main window's page.
enum class TrayAction { ShowMain, Quit, SendToPage };
TrayAction tray_action(const std::string& id);

class TrayItems {
 public:
  // Changes one item's label in the real menu; false when it could not.
  using LabelSetter = std::function<bool(const std::string& id, const std::string& label)>;

  TrayItems();
  void set_label_setter(LabelSetter setter);

  // Relabels the items named in `texts` (item id -> label), in the list's order; other names are ignored,
  // and a label that cannot be set is skipped.
  void relabel(const std::map<std::string, std::string>& texts);
  std::vector<TrayItem> items() const;

 private:
  mutable std::mutex mutex_;
  std::vector<TrayItem> items_;
  LabelSetter setter_;
};

class ShortcutFlag {
 public:
  void set(bool ok);
  bool get() const;

 private:
  mutable std::mutex mutex_;
  bool ok_ = false;
};

}  // namespace vemo
