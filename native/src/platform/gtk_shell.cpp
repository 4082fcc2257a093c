// GTK 3 + WebKitGTK backend: the application, its windows, the program's own URI scheme, the file store,
// the script bridge's transport, the tray, the global shortcut and the window events.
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
#include <thread>

#include "bridge.h"
#include "device_plugin.h"
#include "file_scope.h"
#include "fs_store.h"
#include "json_file.h"
#include "platform/file_dialog.h"
#include "platform/notifier.h"
#include "platform/shortcut_x11.h"
#include "platform/tray_indicator.h"
#include "platform/user_dirs.h"
#include "serial_worker.h"
#include "serve.h"
#include "tray_menu.h"
#include "window_state.h"

namespace vemo {
namespace {

constexpr const char* kScheme = "vemo";
constexpr const char* kOrigin = "vemo://app";
constexpr const char* kBridgeHandler = "vemoBridge";

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowState state;  // the last normal (not maximised, not full-screen) bounds and flags
  bool close_listened = false;  // the page decides about the close button
  long long pending_close = 0;  // the close request the page has not answered yet
};

class GtkHost;

struct Shell {
  const AppConfig* config = nullptr;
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
};

Shell g_shell;

ShellWindow* find_window(const std::string& label) {
  auto it = g_shell.windows.find(label);
  return it == g_shell.windows.end() ? nullptr : it->second;
}

void run_on_main(std::function<void()> job) {
  auto* owned = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// --- window state -----------------------------------------------------------------------------------

void remember(ShellWindow* w) { g_shell.states[w->label] = w->state; }

void save_window_states() {
  for (auto& [label, w] : g_shell.windows) remember(w);
  if (!make_dirs(g_shell.config_dir)) return;
  write_text_file_atomic(g_shell.config_dir + "/" + kWindowStateFile, serialize_window_states(g_shell.states));
}

// The work area of the monitor the placement lies on (or nearest to it), or of the primary monitor for a
// centred window.
WorkArea work_area_for(const Placement& p) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = p.centered ? gdk_display_get_primary_monitor(display)
                                   : gdk_display_get_monitor_at_point(display, p.x + p.width / 2, p.y + p.height / 2);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  return WorkArea{r.x, r.y, r.width, r.height};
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
    ShellWindow* main = find_window("main");
    if (!main || main->view != view) {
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

void forget_page(ShellWindow* w) {
  // A page that reloads, leaves or crashes lets go of its file handles and of its say over closing.
  g_shell.store->release_owner(page_owner(w->view));
  w->close_listened = false;
  w->pending_close = 0;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) forget_page(static_cast<ShellWindow*>(data));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  forget_page(static_cast<ShellWindow*>(data));
}

// The web view's own alert, confirm and prompt boxes are given to no page: they answer at once, as dismissed.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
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

// --- the script bridge's transport ------------------------------------------------------------------

void deliver_to(ShellWindow* w, const std::string& message) {
  const std::string script = delivery_script(message);
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  // The label comes from the window that owns this content manager, never from the page.
  const std::string label = *static_cast<const std::string*>(data);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  auto answer = [context, reply](const CallResult& result) {
    const std::string text = result.envelope_text();
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (!jsc_value_is_string(value) || !find_window(label)) {
    answer(CallResult::failure("bad bridge request: expected JSON text", kCodeInvalidArgs));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  g_shell.bridge->call(label, message, answer);
  return TRUE;
}

void add_user_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Each window has its own content manager, so a message always tells which window sent it.
WebKitUserContentManager* content_for(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
  g_signal_connect_data(content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                        G_CALLBACK(on_bridge_message), new std::string(label),
                        [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); },
                        static_cast<GConnectFlags>(0));
  add_user_script(content, bridge_user_script(label, kBridgeHandler));
  if (g_shell.console_to_stderr) {
    webkit_user_content_manager_register_script_message_handler(content, "vemoConsole");
    g_signal_connect(content, "script-message-received::vemoConsole", G_CALLBACK(on_console_message), nullptr);
    add_user_script(content, kConsoleScript);
  }
  return content;
}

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
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);

ShellWindow* create_window(const std::string& label, const std::string& page, const std::string& title, int width,
                           int height, int min_width, int min_height, bool centered) {
  auto* w = new ShellWindow();
  w->label = label;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  enable_storage_features(settings);
  WebKitUserContentManager* content = content_for(label);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_shell.context, "settings", settings,
                                         "user-content-manager", content, "is-controlled-by-automation",
                                         g_shell.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GdkRGBA background;
  gdk_rgba_parse(&background, g_shell.config->main_window.background.c_str());
  webkit_web_view_set_background_color(w->view, &background);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  if (g_shell.automation) {
    // An automation session that ends closes its pages; a page's own window.close() stays refused.
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
      gtk_widget_destroy(GTK_WIDGET(static_cast<ShellWindow*>(data)->window));
    }), w);
  }

  w->window = GTK_WINDOW(gtk_application_window_new(g_shell.app));
  gtk_window_set_title(w->window, title.c_str());
  set_icon(w->window);
  gtk_widget_set_size_request(GTK_WIDGET(w->view), min_width, min_height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  Placement p = place_window(g_shell.states, label, width, height, min_width, min_height);
  p = fit_to_area(p, work_area_for(p), min_width, min_height);
  gtk_window_set_default_size(w->window, p.width, p.height);
  if (!p.centered) {
    gtk_window_move(w->window, p.x, p.y);
  } else if (centered) {
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(w->window, p.decorated);
  if (p.maximized) gtk_window_maximize(w->window);
  if (p.fullscreen) gtk_window_fullscreen(w->window);
  w->state = WindowState{p.x, p.y, p.width, p.height, p.maximized, p.decorated, p.fullscreen};

  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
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

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (!w->close_listened || g_shell.quitting) return FALSE;  // nobody asks: the window closes
  if (w->pending_close) return TRUE;  // the page is still deciding about the last click
  w->pending_close = ++g_shell.next_close_id;
  deliver_to(w, close_request_message(w->pending_close));
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  remember(w);
  g_shell.store->release_owner(page_owner(w->view));
  g_shell.windows.erase(w->label);
  const std::string label = w->label;
  delete w;
  if (label == "main") {
    quit_program();
  } else if (label.size() >= 5 && label.compare(0, 5, "mini-") == 0 && !g_shell.quitting) {
    g_shell.bridge->send_to_main("vemo-window-closed", {{"label", label}});
  }
}

void show_main_window() {
  ShellWindow* main = find_window("main");
  if (!main) return;
  gtk_widget_show(GTK_WIDGET(main->window));
  gtk_window_deiconify(main->window);
  gtk_window_present(main->window);
}

// --- the bridge's host ------------------------------------------------------------------------------

class GtkHost : public BridgeHost {
 public:
  bool has_window(const std::string& label) override { return find_window(label) != nullptr; }

  void show_main() override { show_main_window(); }

  void bring_back(const std::string& label, bool on_top) override {
    ShellWindow* w = find_window(label);
    if (!w) return;
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_deiconify(w->window);
    gtk_window_set_keep_above(w->window, on_top);
    gtk_window_present(w->window);
  }

  CallResult create_mini(const MiniWindowSpec& s) override {
    ShellWindow* w = create_window(s.label, s.page, s.title, s.width, s.height, s.min_width, s.min_height, false);
    if (!w) return CallResult::failure("the window could not be created");
    gtk_window_set_keep_below(w->window, FALSE);
    gtk_window_set_keep_above(w->window, s.on_top);
    gtk_window_present(w->window);
    return CallResult::success();
  }

  CallResult set_on_top(const std::string& label, bool on_top) override {
    ShellWindow* w = find_window(label);
    if (w) gtk_window_set_keep_above(w->window, on_top);
    return CallResult::success();
  }

  void quit() override {
    // After the answer has gone back to the page.
    run_on_main(quit_program);
  }

  bool deliver(const std::string& target, const std::string& event, const json& payload,
               const std::string& source) override {
    ShellWindow* w = find_window(target);
    if (!w || g_shell.quitting) return false;
    deliver_to(w, event_message(event, payload, source));
    return true;
  }

  std::vector<std::string> labels() override {
    std::vector<std::string> out;
    for (const auto& [label, w] : g_shell.windows) out.push_back(label);
    return out;
  }

  CallResult window_op(const std::string& label, std::string_view op, bool flag) override {
    ShellWindow* w = find_window(label);
    if (!w) return CallResult::failure("unknown window");
    GtkWindow* window = w->window;
    if (op == "window:show") {
      gtk_widget_show(GTK_WIDGET(window));
    } else if (op == "window:hide") {
      gtk_widget_hide(GTK_WIDGET(window));
    } else if (op == "window:unminimize") {
      gtk_window_deiconify(window);
    } else if (op == "window:set_focus") {
      gtk_window_present(window);
    } else if (op == "window:set_always_on_top") {
      gtk_window_set_keep_above(window, flag);
    } else if (op == "window:destroy" || op == "window:close") {
      // Not from inside the page's own message: the answer goes back first.
      const bool destroy = op == "window:destroy";
      run_on_main([label, destroy] {
        ShellWindow* target = find_window(label);
        if (!target) return;
        if (destroy) {
          gtk_widget_destroy(GTK_WIDGET(target->window));
        } else {
          gtk_window_close(target->window);
        }
      });
    } else {
      return CallResult::failure("unknown operation " + std::string(op), kCodeUnknown);
    }
    return CallResult::success();
  }

  void intercept_close(const std::string& label, bool on) override {
    if (ShellWindow* w = find_window(label)) {
      w->close_listened = on;
      if (!on) w->pending_close = 0;
    }
  }

  void answer_close(const std::string& label, long long id, bool close) override {
    ShellWindow* w = find_window(label);
    if (!w || w->pending_close == 0 || w->pending_close != id) return;
    w->pending_close = 0;
    if (close) {
      run_on_main([label] {
        if (ShellWindow* target = find_window(label)) gtk_widget_destroy(GTK_WIDGET(target->window));
      });
    }
  }

  void show_dialog(const std::string& label, const DialogRequest& request, DialogDone done) override {
    ShellWindow* w = find_window(label);
    show_file_dialog(w ? w->window : nullptr, request, documents_folder(), std::move(done));
  }

  bool notifications_available() override { return vemo::notifications_available(); }

  CallResult notify(const std::string& title, const std::string& body) override {
    return send_notification(title, body, g_shell.icon_file);
  }

  void open_url(const std::string& url, std::function<void(CallResult)> done) override {
    auto* owned = new std::function<void(CallResult)>(std::move(done));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(CallResult)>> callback(static_cast<std::function<void(CallResult)>*>(data));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            (*callback)(CallResult::success());
          } else {
            (*callback)(CallResult::failure(error ? error->message : "the address could not be opened"));
            if (error) g_error_free(error);
          }
        },
        owned);
  }

  std::string documents_folder() override { return vemo::documents_folder(); }

  void run_serial(std::function<void()> job) override { g_shell.io->post(std::move(job)); }

  void run_task(std::function<void()> job) override { std::thread(std::move(job)).detach(); }

  void post_main(std::function<void()> job) override { run_on_main(std::move(job)); }
};

// --- the setup step: tray, tray item list, shortcut, shortcut flag ----------------------------------

void on_tray_choice(const std::string& id) {
  switch (tray_action(id)) {
    case TrayAction::ShowMain:
      show_main_window();
      break;
    case TrayAction::Quit:
      quit_program();
      break;
    case TrayAction::SendToPage:
      g_shell.bridge->send_to_main("vemo-tray", id);
      break;
  }
}

std::string write_icon_file() {
  const std::string& png = g_shell.config->icon_png;
  if (png.empty()) return {};
  const std::string folder = std::string(g_get_user_cache_dir()) + "/" + g_shell.config->identifier + "/icons";
  const std::string path = folder + "/vemo-tray.png";
  if (!make_dirs(folder) || !write_text_file_atomic(path, png)) return {};
  return path;
}

void setup_step() {
  std::string error;
  if (!create_tray(g_shell.tray, g_shell.icon_file, on_tray_choice, error)) {
    std::fprintf(stderr, "error while setting up Vemo: %s\n", error.c_str());
    std::exit(1);
  }
  // A combination that another program holds is no failure: the flag says so.
  g_shell.shortcut.set(grab_global_shortcut([] { g_shell.bridge->send_to_main("vemo-tray", "mini-log"); }));
  g_shell.set_up = true;
}

// --- automation -------------------------------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  ShellWindow* main = find_window("main");
  return main ? main->view : nullptr;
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
  // The single-instance guard is GApplication's own: a second launch reaches here only in the first copy.
  const AppConfig& c = *g_shell.config;
  g_shell.config_dir = config_folder(c.identifier);
  if (auto text = read_text_file(g_shell.config_dir + "/" + kWindowStateFile))
    g_shell.states = parse_window_states(*text);

  g_shell.io = std::make_unique<SerialWorker>();
  g_shell.host = std::make_unique<GtkHost>();
  g_shell.scope = std::make_unique<FileScope>(documents_folder(), g_shell.config_dir + "/" + kPersistedScopeFile);
  if (auto text = read_text_file(g_shell.config_dir + "/" + kPersistedScopeFile)) g_shell.scope->restore(*text);
  g_shell.bridge = std::make_unique<Bridge>(*g_shell.host, *g_shell.scope, g_shell.tray, g_shell.shortcut,
                                            DevicePlugin(VemoDevice{g_shell.app}));
  g_shell.icon_file = write_icon_file();
  init_notifications(c.product_name);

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

  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { quit_program(); return G_SOURCE_REMOVE; }, nullptr);
  g_unix_signal_add(SIGINT, [](gpointer) -> gboolean { quit_program(); return G_SOURCE_REMOVE; }, nullptr);
}

void on_activate(GApplication*, gpointer) {
  // The first activation opens the main window and runs the setup step; a second launch only brings the
  // main window forward.
  if (find_window("main") || g_shell.set_up) {
    show_main_window();
    return;
  }
  const WindowConfig& m = g_shell.config->main_window;
  create_window(m.label, m.page, m.title, m.width, m.height, m.min_width, m.min_height, m.centered);
  setup_step();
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
