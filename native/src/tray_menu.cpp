/*
 * Holds the tray's entries, their order, the meaning of a choice and the current labels, apart
 * from any toolkit. TrayItems starts from the built-in labels and changes them through relabel,
 * which reaches the shown menu by way of the installed setter.
 */
#include "tray_menu.h"

namespace vemo {

std::vector<TrayItem> builtin_tray_items() {
  return {
      {"open", "\u0628\u0627\u0632 \u06a9\u0631\u062f\u0646 \u0648\u06cc\u0645\u0648"},  // باز کردن ویمو
      {"mini-log", "\u062b\u0628\u062a \u0633\u0631\u06cc\u0639 \u0634\u0646\u0627\u0648\u0631"},  // ثبت سریع شناور
      {"mini-timer", "\u062a\u0627\u06cc\u0645\u0631 \u06a9\u0648\u0686\u06a9"},             // تایمر کوچک
      {"mini-todo", "\u06a9\u0627\u0631\u0647\u0627\u06cc \u0627\u0645\u0631\u0648\u0632"},  // کارهای امروز
      {"timer-toggle",
       "\u0634\u0631\u0648\u0639 / \u062a\u0648\u0642\u0641 \u062a\u0627\u06cc\u0645\u0631"},  // شروع / توقف تایمر
      {"quit", "\u062e\u0631\u0648\u062c \u0627\u0632 \u0648\u06cc\u0645\u0648"},              // خروج از ویمو
  };
}

std::vector<TrayEntry> tray_menu_order() {
  return {{"open"}, {""}, {"mini-log"}, {"mini-timer"}, {"mini-todo"}, {""}, {"timer-toggle"}, {""}, {"quit"}};
}

TrayAction tray_action(const std::string& id) {
  if (id == "open") return TrayAction::ShowMain;
  if (id == "quit") return TrayAction::Quit;
  // Any other id, even an unknown one, is left to the page.
  return TrayAction::SendToPage;
}

TrayItems::TrayItems() : items_(builtin_tray_items()) {}

void TrayItems::set_label_setter(LabelSetter setter) {
  std::lock_guard<std::mutex> lock(mutex_);
  setter_ = std::move(setter);
}

void TrayItems::relabel(const std::map<std::string, std::string>& texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TrayItem& item : items_) {
    auto it = texts.find(item.id);
    if (it == texts.end()) continue;
    // Before a setter is installed only the model changes, and create_tray reads it later. The
    // setter runs with the mutex held, so it must not call back into this object.
    if (setter_ && !setter_(item.id, it->second)) continue;
    item.label = it->second;
  }
}

std::vector<TrayItem> TrayItems::items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is made under the lock, so callers can walk it freely.
  return items_;
}

void ShortcutFlag::set(bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  ok_ = ok;
}

bool ShortcutFlag::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ok_;
}

}  // namespace vemo
