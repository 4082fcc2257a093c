// The shell's windows: making them, keeping their bounds and flags, their close button, their navigation.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "file_io.h"
#include "platform/shell.h"

namespace vemo {
namespace {

// The work area of the monitor the placement lies on (or nearest to it), or of the primary monitor for a
// centred window.
WorkArea work_area_for(const Placement& p) {
  // Without a display or any monitor the answer is an empty area.
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  // The window's middle decides: at x 100 with width 800 the point looked up is x 500, so a window
  // lying across two monitors belongs to the one that holds its centre.
  GdkMonitor* monitor = p.centered ? gdk_display_get_primary_monitor(display)
                                   : gdk_display_get_monitor_at_point(display, p.x + p.width / 2, p.y + p.height / 2);
  // A desktop may name no primary monitor; the first one then stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  return WorkArea{r.x, r.y, r.width, r.height};
}

// Leaves the bounds alone while the window is maximised or full-screen, so what gets saved is the
// size it returns to and not the size of the screen. FALSE lets GTK's own handling go on.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (!w->state.maximized && !w->state.fullscreen) {
    gtk_window_get_position(GTK_WINDOW(widget), &w->state.x, &w->state.y);
    gtk_window_get_size(GTK_WINDOW(widget), &w->state.width, &w->state.height);
  }
  return FALSE;
}

// Keeps the two flags that on_configure checks. They are read from the whole new state, so an
// event about some other flag leaves them correct.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  w->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Keeps pages on the program's own origin. New windows are refused whatever their address; other
// kinds of decision, and navigation within the origin, answer FALSE and take WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string prefix = std::string(kOrigin) + "/";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri ||
      std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A starting load replaces the page that held the handles, so the next page has to ask again
// before it decides about closing.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) w->shell->forget_page(w);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  // Said, so that a window gone blank has a cause on record.
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used more memory than allowed"
                                                                         : "it was ended";
  std::fprintf(stderr, "the page of the window \"%s\" stopped: %s\n", w->label.c_str(), why);
  // Without this, a dead page that had a say over closing would leave on_delete waiting for an
  // answer that cannot come, and the close button would do nothing.
  w->shell->forget_page(w);
}

// The web view's own alert, confirm and prompt boxes are given to no page: they answer at once, as dismissed.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  // Leaving is answered with yes, so a page's beforeunload handler cannot hold up a reload or
  // navigation.
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

// TRUE keeps the window open; FALSE lets GTK destroy it, which leads to on_window_destroy. When
// the page listens, the first click sends it a numbered request, and further clicks send nothing
// while that number is pending.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  GtkShell& shell = *w->shell;
  if (!w->close_listened || shell.quitting) return FALSE;  // nobody asks: the window closes
  if (w->pending_close) return TRUE;                       // the page is still deciding about the last click
  // Counting up before use makes the first id 1, so 0 can mean that no request is pending.
  w->pending_close = ++shell.next_close_id;
  shell.deliver_to(w, close_request_message(w->pending_close));
  return TRUE;
}

// Ends the ShellWindow's life. Its state goes into shell.states first, because quit_program saves
// after the window has left the map. The label is copied because w is deleted before the label is
// last used.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  GtkShell& shell = *w->shell;
  shell.states[w->label] = w->state;
  shell.store->release_owner(page_owner(w->view));
  shell.windows.erase(w->label);
  const std::string label = w->label;
  delete w;
  // Closing the main window ends the program. Closing a window such as "mini-log" is only reported
  // to the main page, and not while quitting.
  if (label == "main") {
    shell.quit_program();
  } else if (label.size() >= 5 && label.compare(0, 5, "mini-") == 0 && !shell.quitting) {
    shell.bridge->send_to_main("vemo-window-closed", {{"label", label}});
  }
}

// Features are matched by identifier at run time, so one that the installed WebKit does not list
// is simply passed over.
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

void set_icon(GtkWindow* window, const std::string& png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Closing the loader ends the data and tells whether the image was complete, so it comes before
  // the pixbuf is read. Bytes that do not decode leave the window without this icon.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf and the window takes its own reference, so the loader can be
    // released afterwards.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  }
  g_object_unref(loader);
}

}  // namespace

ShellWindow* GtkShell::find_window(const std::string& label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second;
}

// Runs for a starting load and for an ended web process. Clearing pending_close as well lets a
// later page receive a fresh close request.
void GtkShell::forget_page(ShellWindow* w) {
  store->release_owner(page_owner(w->view));
  w->close_listened = false;
  w->pending_close = 0;
}

// Open windows overwrite their entries, while those of windows closed earlier, stored by
// on_window_destroy, are kept and written too. If the folder cannot be made, nothing is written.
void GtkShell::save_window_states() {
  for (auto& [label, w] : windows) states[label] = w->state;
  if (!make_dirs(config_dir)) return;
  write_text_file_atomic(config_dir + "/" + kWindowStateFile, serialize_window_states(states));
}

ShellWindow* GtkShell::create_window(const std::string& label, const std::string& page, const std::string& title,
                                     int width, int height, int min_width, int min_height, bool centered) {
  auto* w = new ShellWindow();
  w->shell = this;
  w->label = label;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  enable_storage_features(settings);
  WebKitUserContentManager* content = content_for(label);
  // The context and content manager can only be given at construction, hence g_object_new. The
  // view holds its own references, so the local ones are dropped right after.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                         "user-content-manager", content, "is-controlled-by-automation", automation,
                                         nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GdkRGBA background;
  gdk_rgba_parse(&background, config.main_window.background.c_str());
  webkit_web_view_set_background_color(w->view, &background);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  if (automation) {
    // An automation session that ends closes its pages; a page's own window.close() stays refused.
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       gtk_widget_destroy(GTK_WIDGET(static_cast<ShellWindow*>(data)->window));
                     }),
                     w);
  }

  w->window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(w->window, title.c_str());
  set_icon(w->window, config.icon_png);
  // The minimum is put on the view; the window cannot shrink below what its child asks for.
  gtk_widget_set_size_request(GTK_WIDGET(w->view), min_width, min_height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  Placement p = place_window(states, label, width, height, min_width, min_height);
  p = fit_to_area(p, work_area_for(p), min_width, min_height);
  gtk_window_set_default_size(w->window, p.width, p.height);
  // The placement's own flag decides whether its coordinates count; the `centered` argument
  // matters only when they do not.
  if (!p.centered) {
    gtk_window_move(w->window, p.x, p.y);
  } else if (centered) {
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(w->window, p.decorated);
  if (p.maximized) gtk_window_maximize(w->window);
  if (p.fullscreen) gtk_window_fullscreen(w->window);
  // Recorded before the handlers are connected and the window is shown, so a window that opens
  // maximised still has normal bounds, which on_configure would not supply.
  w->state = WindowState{p.x, p.y, p.width, p.height, p.maximized, p.decorated, p.fullscreen};

  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);
  // Entered before the load begins, so find_window knows the label by the time the page runs.
  windows[label] = w;

  webkit_web_view_load_uri(w->view, (std::string(kOrigin) + "/" + page).c_str());
  gtk_widget_show_all(GTK_WIDGET(w->window));
  return w;
}

// The flag goes up first: on_delete then stops asking pages, mini windows stop reporting, and a
// second call, such as from the main window's destruction, returns at once.
void GtkShell::quit_program() {
  if (quitting) return;
  quitting = true;
  save_window_states();
  g_application_quit(G_APPLICATION(app));
}

// The three calls cover a window that is hidden, minimised or behind others.
void GtkShell::show_main_window() {
  ShellWindow* main = find_window("main");
  if (!main) return;
  gtk_widget_show(GTK_WIDGET(main->window));
  gtk_window_deiconify(main->window);
  gtk_window_present(main->window);
}

// The job moves to the heap because it outlives this call. It runs once, and the destroy callback
// then frees it. Default priority keeps it from waiting behind redraws, as an idle one would.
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

}  // namespace vemo
