// The GTK shell's state, held by one instance that lives for the run of the program. Its parts are defined
// by job: the windows (shell_windows.cpp), what each page is given (page_content.cpp), the program's own
// URI scheme (app_scheme.cpp), the bridge's host (gtk_host.cpp) and the application itself (gtk_shell.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge.h"
#include "config.h"
#include "file_scope.h"
#include "fs_store.h"
#include "serial_worker.h"
#include "tray_menu.h"
#include "window_state.h"

namespace vemo {

inline constexpr const char* kScheme = "vemo";
inline constexpr const char* kOrigin = "vemo://app";

class GtkShell;
class GtkHost;

struct ShellWindow {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowState state;            // the last normal (not maximised, not full-screen) bounds and flags
  bool close_listened = false;  // the page decides about the close button
  long long pending_close = 0;  // the close request the page has not answered yet
};

class GtkShell {
 public:
  explicit GtkShell(const AppConfig& config);
  ~GtkShell();
  int run(char* program_name);

  // --- windows (shell_windows.cpp)
  ShellWindow* find_window(const std::string& label);
  ShellWindow* create_window(const std::string& label, const std::string& page, const std::string& title, int width,
                             int height, int min_width, int min_height, bool centered);
  void show_main_window();
  void quit_program();
  void save_window_states();
  // A page that reloads, leaves or crashes lets go of its file handles and of its say over closing.
  void forget_page(ShellWindow* w);

  // --- what every page is given (page_content.cpp)
  WebKitUserContentManager* content_for(const std::string& label);
  void deliver_to(ShellWindow* w, const std::string& message);

  // --- the program's own origin (app_scheme.cpp)
  void register_app_scheme();

  const AppConfig& config;
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  std::unique_ptr<FileStore> store;
  std::string config_dir;
  std::string icon_file;  // the icon as a PNG file, for the tray and notifications
  WindowStates states;
  std::map<std::string, ShellWindow*> windows;
  std::unique_ptr<FileScope> scope;
  TrayItems tray;
  ShortcutFlag shortcut;
  std::unique_ptr<GtkHost> host;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<SerialWorker> io;
  long long next_close_id = 0;
  bool automation = false;
  bool console_to_stderr = false;
  bool quitting = false;
  bool set_up = false;

 private:
  void start_up();
  void activate();
  void setup_step();
  void on_tray_choice(const std::string& id);
  std::string write_icon_file();
};

// Runs `job` on the main loop, after whatever is running now.
void run_on_main(std::function<void()> job);

// The name a page's file handles are kept under.
std::string page_owner(WebKitWebView* view);

}  // namespace vemo
