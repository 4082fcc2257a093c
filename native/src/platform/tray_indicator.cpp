/*
 * Builds a GTK menu from the tray model, hangs it on an indicator and connects both directions. A
 * click passes through on_item_activate to `chosen` with the item's id; a new label passes from
 * the model through the installed setter to the matching widget. A unique_ptr holds the Tray until
 * the steps that can fail are over, and g_tray keeps it from then on.
 */
#include "platform/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <memory>

namespace vemo {
namespace {

struct Tray {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*> items;
  std::function<void(const std::string&)> chosen;
};

// Lives as long as the program: nothing removes the tray while it runs.
Tray* g_tray = nullptr;

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* id = static_cast<const std::string*>(data);
  if (g_tray && g_tray->chosen) g_tray->chosen(*id);
}

}  // namespace

bool create_tray(TrayItems& model, const std::string& icon_path, std::function<void(const std::string&)> chosen,
                 std::string& error) {
  auto tray = std::make_unique<Tray>();
  tray->chosen = std::move(chosen);
  tray->menu = gtk_menu_new();
  if (!tray->menu) {
    error = "the tray menu could not be created";
    return false;
  }
  std::map<std::string, std::string> labels;
  for (const TrayItem& item : model.items()) labels[item.id] = item.label;
  for (const TrayEntry& entry : tray_menu_order()) {
    GtkWidget* widget =
        entry.separator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(labels[entry.id].c_str());
    if (!widget) {
      error = "a tray menu entry could not be created";
      return false;
    }
    if (!entry.separator()) {
      // The handler gets its own heap copy of the id, since `entry` ends with the loop; the
      // closure's callback frees it when the handler goes away.
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_item_activate), new std::string(entry.id),
          [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, static_cast<GConnectFlags>(0));
      tray->items[entry.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), widget);
  }
  gtk_widget_show_all(tray->menu);

  std::string icon_name = "vemo";
  std::string theme_path;
  if (!icon_path.empty()) {
    const size_t slash = icon_path.rfind('/');
    // "/a/b/icon.png" gives the theme path "/a/b" and the icon name "icon", because icon names
    // carry no extension.
    theme_path = icon_path.substr(0, slash);
    icon_name = icon_path.substr(slash + 1);
    if (icon_name.size() > 4 && icon_name.compare(icon_name.size() - 4, 4, ".png") == 0)
      icon_name.resize(icon_name.size() - 4);
  }
  tray->indicator = app_indicator_new(kTrayId, icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator) {
    error = "the tray icon could not be created";
    return false;
  }
  if (!theme_path.empty()) app_indicator_set_icon_theme_path(tray->indicator, theme_path.c_str());
  // A status-notifier item has no tooltip of its own; hosts show its title in its place.
  app_indicator_set_title(tray->indicator, kTrayTooltip);
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);

  Tray* raw = tray.release();
  g_tray = raw;
  // The captured pointer stays valid because the Tray is not deleted after release. Answering
  // false for an id without a widget makes relabel keep the old label.
  model.set_label_setter([raw](const std::string& id, const std::string& label) {
    auto it = raw->items.find(id);
    if (it == raw->items.end()) return false;
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), label.c_str());
    return true;
  });
  return true;
}

}  // namespace vemo
