// GTK 3 + WebKitGTK backend: the application, its windows, the program's own URI scheme and the file store.
#include "platform/gtk_shell.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "fs_store.h"
#include "json_file.h"
#include "platform/user_dirs.h"
#include "serve.h"
#include "window_state.h"

namespace vemo {
namespace {

constexpr const char* kScheme = "vemo";
constexpr const char* kOrigin = "vemo://app";

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowState state;  // the last normal (not maximised, not full-screen) bounds and flags
};

struct Shell {
  const AppConfig* config = nullptr;
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::unique_ptr<FileStore> store;
  std::string config_dir;
  WindowStates states;
  std::map<std::string, ShellWindow*> windows;
  bool automation = false;
  bool console_to_stderr = false;
  bool quitting = false;
};

Shell g_shell;

// --- window state -----------------------------------------------------------------------------------

void remember(ShellWindow* w) { g_shell.states[w->label] = w->state; }

void save_window_states() {
  for (auto& [label, w] : g_shell.windows) remember(w);
  if (!make_dirs(g_shell.config_dir)) return;
  write_text_file_atomic(g_shell.config_dir + "/" + kWindowStateFile, serialize_window_states(g_shell.states));
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (!w->state.maximized && !w->state.fullscreen) {
    gtk_window_get_position(GTK_WINDOW(widget), &w->state.x, &w->state.y);
    gtk_window_get_size(GTK_WINDOW(widget), &w->state.width, &w->state.height);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  w->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// --- the program's own origin -----------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Cache-Control", "no-store");
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return body;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return body;
}

std::string page_owner(WebKitWebView* view) { return std::to_string(reinterpret_cast<uintptr_t>(view)); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (!parsed || g_strcmp0(g_uri_get_host(parsed), "app") != 0) {
    if (parsed) g_uri_unref(parsed);
    finish(request, 404, "text/plain; charset=utf-8", "not found", {});
    return;
  }
  std::string target = g_uri_get_path(parsed);
  if (const char* q = g_uri_get_query(parsed)) target += std::string("?") + q;
  g_uri_unref(parsed);

  if (target.rfind(kFileStorePrefix, 0) == 0) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto main = g_shell.windows.find("main");
    if (main == g_shell.windows.end() || main->second->view != view) {
      finish(request, 403, "text/plain; charset=utf-8", "not allowed", {});
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    StoreReply reply = g_shell.store->handle(method ? method : "GET", target, read_body(request), page_owner(view));
    finish(request, reply.status, reply.content_type, std::move(reply.body), {});
    return;
  }
  Response r = serve_asset(embedded_assets(), target, g_shell.config->security_policy);
  finish(request, r.status, r.content_type, std::move(r.body), r.headers);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string prefix = std::string(kOrigin) + "/";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // A page that reloads or leaves lets go of the file handles it held.
  if (event == WEBKIT_LOAD_STARTED) g_shell.store->release_owner(page_owner(view));
}

void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  std::fprintf(stderr, "[page] %s\n", text);
  std::fflush(stderr);
  g_free(text);
}

// Copies the pages' console output to standard error, for tests that need to see what a page did.
constexpr const char* kConsoleScript = R"JS(
(() => {
  const post = (level, args) => {
    try {
      const text = args.map((a) => {
        if (a instanceof Error) return a.stack || String(a);
        if (typeof a === 'object') { try { return JSON.stringify(a); } catch (e) { return String(a); } }
        return String(a);
      }).join(' ');
      window.webkit.messageHandlers.vemoConsole.postMessage(level + ': ' + text);
    } catch (e) {}
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level].bind(console);
    console[level] = (...args) => { post(level, args); original(...args); };
  }
  addEventListener('error', (e) => post('uncaught', [e.error || e.message]));
  addEventListener('unhandledrejection', (e) => post('unhandled rejection', [e.reason]));
})();
)JS";

// --- windows ----------------------------------------------------------------------------------------

void enable_storage_features(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(f);
    if (g_strcmp0(id, "FileSystem") == 0 || g_strcmp0(id, "AccessHandle") == 0 || g_strcmp0(id, "StorageAPI") == 0)
      webkit_settings_set_feature_enabled(settings, f, TRUE);
  }
  webkit_feature_list_unref(features);
}

void set_icon(GtkWindow* window) {
  const std::string& png = g_shell.config->icon_png;
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  }
  g_object_unref(loader);
}

void on_window_destroy(GtkWidget*, gpointer data);

ShellWindow* create_window(const std::string& label, const std::string& page, const std::string& title, int width,
                           int height, int min_width, int min_height) {
  auto* w = new ShellWindow();
  w->label = label;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  enable_storage_features(settings);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_shell.context, "settings", settings,
                                         "user-content-manager", g_shell.content, "is-controlled-by-automation",
                                         g_shell.automation && label == "main", nullptr));
  g_object_unref(settings);
  GdkRGBA background;
  gdk_rgba_parse(&background, g_shell.config->main_window.background.c_str());
  webkit_web_view_set_background_color(w->view, &background);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  w->window = GTK_WINDOW(gtk_application_window_new(g_shell.app));
  gtk_window_set_title(w->window, title.c_str());
  set_icon(w->window);
  gtk_widget_set_size_request(GTK_WIDGET(w->view), min_width, min_height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  const Placement p = place_window(g_shell.states, label, width, height, min_width, min_height);
  gtk_window_set_default_size(w->window, p.width, p.height);
  if (p.centered) {
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  } else {
    gtk_window_move(w->window, p.x, p.y);
  }
  gtk_window_set_decorated(w->window, p.decorated);
  if (p.maximized) gtk_window_maximize(w->window);
  if (p.fullscreen) gtk_window_fullscreen(w->window);
  w->state = WindowState{p.x, p.y, p.width, p.height, p.maximized, p.decorated, p.fullscreen};

  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);
  g_shell.windows[label] = w;

  webkit_web_view_load_uri(w->view, (std::string(kOrigin) + "/" + page).c_str());
  gtk_widget_show_all(GTK_WIDGET(w->window));
  return w;
}

void quit_program() {
  if (g_shell.quitting) return;
  g_shell.quitting = true;
  save_window_states();
  g_application_quit(G_APPLICATION(g_shell.app));
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  remember(w);
  g_shell.store->release_owner(page_owner(w->view));
  g_shell.windows.erase(w->label);
  const bool main = w->label == "main";
  delete w;
  if (main) quit_program();
}

void show_main_window() {
  auto it = g_shell.windows.find("main");
  if (it == g_shell.windows.end()) return;
  GtkWindow* window = it->second->window;
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

// --- automation -------------------------------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  auto it = g_shell.windows.find("main");
  return it == g_shell.windows.end() ? nullptr : it->second->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_shell.config->product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// --- application ------------------------------------------------------------------------------------

void on_startup(GApplication*, gpointer) {
  const AppConfig& c = *g_shell.config;
  g_shell.config_dir = config_folder(c.identifier);
  if (auto text = read_text_file(g_shell.config_dir + "/" + kWindowStateFile))
    g_shell.states = parse_window_states(*text);
  const std::string data = data_folder(c.identifier);
  g_shell.store = std::make_unique<FileStore>(data + "/storage");

  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data + "/webkit").c_str(), "base-cache-directory",
      (std::string(g_get_user_cache_dir()) + "/" + c.identifier).c_str(), nullptr);
  g_shell.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(g_shell.context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_shell.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (g_shell.automation) {
    webkit_web_context_set_automation_allowed(g_shell.context, TRUE);
    g_signal_connect(g_shell.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  g_shell.content = webkit_user_content_manager_new();
  if (g_shell.console_to_stderr) {
    webkit_user_content_manager_register_script_message_handler(g_shell.content, "vemoConsole");
    g_signal_connect(g_shell.content, "script-message-received::vemoConsole", G_CALLBACK(on_console_message),
                     nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(g_shell.content, script);
    webkit_user_script_unref(script);
  }

  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { quit_program(); return G_SOURCE_REMOVE; }, nullptr);
  g_unix_signal_add(SIGINT, [](gpointer) -> gboolean { quit_program(); return G_SOURCE_REMOVE; }, nullptr);
}

void on_activate(GApplication*, gpointer) {
  // The first activation opens the main window; a second launch only brings it forward.
  if (g_shell.windows.count("main")) {
    show_main_window();
    return;
  }
  const WindowConfig& m = g_shell.config->main_window;
  create_window(m.label, m.page, m.title, m.width, m.height, m.min_width, m.min_height);
}

}  // namespace

int run_gtk_shell(const AppConfig& config, int argc, char** argv) {
  g_shell.config = &config;
  g_shell.automation = env_on("VEMO_AUTOMATION");
  g_shell.console_to_stderr = env_on("VEMO_CONSOLE");
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  g_shell.app = gtk_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(g_shell.app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(g_shell.app, "activate", G_CALLBACK(on_activate), nullptr);
  // The program takes no options: only the program name reaches GApplication.
  (void)argc;
  const int status = g_application_run(G_APPLICATION(g_shell.app), 1, argv);
  g_object_unref(g_shell.app);
  return status;
}

}  // namespace vemo
