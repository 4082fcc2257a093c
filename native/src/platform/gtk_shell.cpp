// GTK 3 + WebKitGTK backend: the application and its start, the setup step (tray, shortcut) and automation.
#include "platform/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_plugin.h"
#include "file_io.h"
#include "platform/gtk_host.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "platform/shortcut_x11.h"
#include "platform/tray_indicator.h"
#include "platform/user_dirs.h"

namespace vemo {
namespace {

// Only the exact value "1" turns a switch on; "true", "yes" and an empty value leave it off.
bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

// Automation is given the existing main view instead of a new one, so a test drives the real
// window. Without a main window it gets null.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  ShellWindow* main = static_cast<GtkShell*>(data)->find_window("main");
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

// GLib runs this from the main loop, not inside the signal handler itself, so it may use GTK
// freely. The source removes itself after the first signal.
gboolean on_quit_signal(gpointer data) {
  static_cast<GtkShell*>(data)->quit_program();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkShell::GtkShell(const AppConfig& c) : config(c) {
  automation = env_on("VEMO_AUTOMATION");
  console_to_stderr = env_on("VEMO_CONSOLE");
}

GtkShell::~GtkShell() = default;

void GtkShell::on_tray_choice(const std::string& id) {
  switch (tray_action(id)) {
    case TrayAction::ShowMain:
      show_main_window();
      break;
    case TrayAction::Quit:
      quit_program();
      break;
    case TrayAction::SendToPage:
      // The page receives the menu item's id as the payload.
      bridge->send_to_main("vemo-tray", id);
      break;
  }
}

// The tray and the notifications take the icon as a file path, so the built-in image is written to
// the cache folder. An empty result means that there is no image or that it could not be written;
// notifications then go out without an icon.
std::string GtkShell::write_icon_file() {
  const std::string& png = config.icon_png;
  if (png.empty()) return {};
  const std::string folder = std::string(g_get_user_cache_dir()) + "/" + config.identifier + "/icons";
  const std::string path = folder + "/vemo-tray.png";
  if (!make_dirs(folder) || !write_text_file_atomic(path, png)) return {};
  return path;
}

// The tray is required: failing to create it ends the process with code 1.
void GtkShell::setup_step() {
  std::string error;
  if (!create_tray(
          tray, icon_file, [this](const std::string& id) { on_tray_choice(id); }, error)) {
    std::fprintf(stderr, "error while setting up Vemo: %s\n", error.c_str());
    std::exit(1);
  }
  // A combination that another program holds is no failure: the flag says so.
  shortcut.set(grab_global_shortcut([this] { bridge->send_to_main("vemo-tray", "mini-log"); }));
  // Set last and never cleared in this code, so later activations skip the setup even if the main
  // window has been closed.
  set_up = true;
}

void GtkShell::start_up() {
  // The single-instance guard is GApplication's own: a second launch reaches here only in the first copy.
  config_dir = config_folder(config.identifier);
  if (auto text = read_text_file(config_dir + "/" + kWindowStateFile)) states = parse_window_states(*text);

  // The order matters from here: the bridge is built from the host and the scope, so both must
  // exist before it.
  io = std::make_unique<SerialWorker>();
  host = std::make_unique<GtkHost>(*this);
  scope = std::make_unique<FileScope>(documents_folder(), config_dir + "/" + kPersistedScopeFile);
  if (auto text = read_text_file(config_dir + "/" + kPersistedScopeFile)) scope->restore(*text);
  bridge = std::make_unique<Bridge>(*host, *scope, tray, shortcut, DevicePlugin(VemoDevice{app}));
  // Must come before setup_step, which passes this path to the tray.
  icon_file = write_icon_file();
  init_notifications(config.product_name);

  const std::string data = data_folder(config.identifier);
  // The scheme handler uses the store without a null check, so it is created before the scheme is
  // registered.
  store = std::make_unique<FileStore>(data + "/storage");
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (data + "/webkit").c_str(), "base-cache-directory",
                                      (std::string(g_get_user_cache_dir()) + "/" + config.identifier).c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  register_app_scheme();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  g_unix_signal_add(SIGTERM, on_quit_signal, this);
  g_unix_signal_add(SIGINT, on_quit_signal, this);
}

void GtkShell::activate() {
  // The first activation opens the main window and runs the setup step; a second launch only brings the
  // main window forward.
  if (find_window("main") || set_up) {
    // `set_up` covers the case where the main window is gone but the program still runs: without
    // it, a second launch would create another tray and grab the shortcut again.
    show_main_window();
    return;
  }
  const WindowConfig& m = config.main_window;
  create_window(m.label, m.page, m.title, m.width, m.height, m.min_width, m.min_height, m.centered);
  setup_step();
}

// GApplication emits "startup" once in the first copy, before its first "activate", so activate
// can count on the context and bridge from start_up. In a second launch the activation is
// forwarded to the first copy and run returns.
int GtkShell::run(char* program_name) {
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  // The identifier must be a valid application ID, and it also names the configuration, data and
  // cache folders.
  app = gtk_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "startup",
                   G_CALLBACK(+[](GApplication*, gpointer d) { static_cast<GtkShell*>(d)->start_up(); }), this);
  g_signal_connect(app, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer d) { static_cast<GtkShell*>(d)->activate(); }), this);
  // The program takes no options: only the program name reaches GApplication.
  char* args[] = {program_name, nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}

int run_gtk_shell(const AppConfig& config, int argc, char** argv) {
  (void)argc;
  // The shell lives on this stack frame for the whole run, which keeps the raw pointers given to
  // the signal handlers valid while the main loop runs.
  GtkShell shell(config);
  return shell.run(argv[0]);
}

}  // namespace vemo
