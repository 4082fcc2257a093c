/*
 * Carries out the bridge's requests on the shell's windows, looking each one up by label at the
 * time of the call. Closing a window and quitting are queued on the main loop instead of done at
 * once, because the request comes from a page that still has to get its answer. A queued job
 * carries the label, not the window pointer, and looks it up again, since the window may be gone
 * by then. Dialogs and opened addresses report later through callbacks.
 */
#include "platform/gtk_host.h"

#include <gtk/gtk.h>

#include <memory>
#include <thread>

#include "platform/file_dialog.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "platform/user_dirs.h"

namespace vemo {

bool GtkHost::has_window(const std::string& label) { return shell_.find_window(label) != nullptr; }

void GtkHost::show_main() { shell_.show_main_window(); }

// Showing and restoring come before presenting, so a hidden or minimized window is back on screen
// when it is asked to take focus. An unknown label is ignored.
void GtkHost::bring_back(const std::string& label, bool on_top) {
  ShellWindow* w = shell_.find_window(label);
  if (!w) return;
  gtk_widget_show(GTK_WIDGET(w->window));
  gtk_window_deiconify(w->window);
  gtk_window_set_keep_above(w->window, on_top);
  gtk_window_present(w->window);
}

// The final false is create_window's centering argument.
CallResult GtkHost::create_mini(const MiniWindowSpec& s) {
  ShellWindow* w = shell_.create_window(s.label, s.page, s.title, s.width, s.height, s.min_width, s.min_height, false);
  if (!w) return CallResult::failure("the window could not be created");
  gtk_window_set_keep_below(w->window, FALSE);
  gtk_window_set_keep_above(w->window, s.on_top);
  gtk_window_present(w->window);
  return CallResult::success();
}

// Succeeds even when the window does not exist, unlike window_op, which reports an unknown window.
CallResult GtkHost::set_on_top(const std::string& label, bool on_top) {
  ShellWindow* w = shell_.find_window(label);
  if (w) gtk_window_set_keep_above(w->window, on_top);
  return CallResult::success();
}

bool GtkHost::software_rendering() {
  // Mesa's render nodes: one per GPU that can draw.
  bool render_node = false;
  // Names such as "renderD128" count and "card0" does not. If the folder cannot be opened, the
  // result stays false.
  if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) render_node = render_node || g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
  }
  // The namespace is needed: inside the class, the plain name would find this method, which takes
  // no arguments.
  return vemo::software_rendering(g_getenv("LIBGL_ALWAYS_SOFTWARE"), g_getenv("GALLIUM_DRIVER"), render_node);
}

void GtkHost::quit() {
  // After the answer has gone back to the page.
  GtkShell* shell = &shell_;
  run_on_main([shell] { shell->quit_program(); });
}

// True means that the message was handed to the web view, not that the page handled it. Nothing is
// delivered once the shell is quitting.
bool GtkHost::deliver(const std::string& target, const std::string& event, const json& payload,
                      const std::string& source) {
  ShellWindow* w = shell_.find_window(target);
  if (!w || shell_.quitting) return false;
  shell_.deliver_to(w, event_message(event, payload, source));
  return true;
}

std::vector<std::string> GtkHost::labels() {
  std::vector<std::string> out;
  for (const auto& [label, w] : shell_.windows) out.push_back(label);
  return out;
}

// Only SetAlwaysOnTop reads `flag`. For Close and Destroy, success means that the job was queued.
CallResult GtkHost::window_op(const std::string& label, WindowOp op, bool flag) {
  ShellWindow* w = shell_.find_window(label);
  if (!w) return CallResult::failure("unknown window");
  GtkWindow* window = w->window;
  switch (op) {
    case WindowOp::Show:
      gtk_widget_show(GTK_WIDGET(window));
      break;
    case WindowOp::Hide:
      gtk_widget_hide(GTK_WIDGET(window));
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(window);
      break;
    case WindowOp::Focus:
      gtk_window_present(window);
      break;
    case WindowOp::SetAlwaysOnTop:
      gtk_window_set_keep_above(window, flag);
      break;
    case WindowOp::Destroy:
    case WindowOp::Close: {
      // Not from inside the page's own message: the answer goes back first.
      const bool destroy = op == WindowOp::Destroy;
      GtkShell* shell = &shell_;
      run_on_main([shell, label, destroy] {
        ShellWindow* target = shell->find_window(label);
        if (!target) return;
        // Destroying removes the window outright, while gtk_window_close acts like the user's
        // close button and raises a delete event that can still be held back.
        if (destroy) {
          gtk_widget_destroy(GTK_WIDGET(target->window));
        } else {
          gtk_window_close(target->window);
        }
      });
      break;
    }
  }
  return CallResult::success();
}

void GtkHost::intercept_close(const std::string& label, bool on) {
  if (ShellWindow* w = shell_.find_window(label)) {
    w->close_listened = on;
    // Forgetting the pending request makes a late answer to it fail the check in answer_close.
    if (!on) w->pending_close = 0;
  }
}

// An answer counts once and only for the current request. With request 3 pending, an answer for 2
// is ignored, the first answer for 3 resets the field to 0, and a repeated 3 is then ignored. A
// refusal uses up the request too.
void GtkHost::answer_close(const std::string& label, long long id, bool close) {
  ShellWindow* w = shell_.find_window(label);
  if (!w || w->pending_close == 0 || w->pending_close != id) return;
  w->pending_close = 0;
  if (close) {
    GtkShell* shell = &shell_;
    run_on_main([shell, label] {
      if (ShellWindow* target = shell->find_window(label)) gtk_widget_destroy(GTK_WIDGET(target->window));
    });
  }
}

void GtkHost::show_dialog(const std::string& label, const DialogRequest& request, DialogDone done) {
  ShellWindow* w = shell_.find_window(label);
  // If the window has gone, the dialog is shown without a parent.
  show_file_dialog(w ? w->window : nullptr, request, documents_folder(), std::move(done));
}

bool GtkHost::notifications_available() { return vemo::notifications_available(); }

CallResult GtkHost::notify(const std::string& title, const std::string& body) {
  return send_notification(title, body, shell_.icon_file);
}

void GtkHost::open_url(const std::string& url, std::function<void(CallResult)> done) {
  // The launch finishes after this function returns, so the callback moves to the heap; the
  // completion handler takes it back and frees it on either outcome.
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

std::string GtkHost::documents_folder() { return vemo::documents_folder(); }

void GtkHost::run_serial(std::function<void()> job) { shell_.io->post(std::move(job)); }

// Each job gets its own thread that nothing joins, so jobs can overlap and finish in any order. An
// exception leaving the job would end the process.
void GtkHost::run_task(std::function<void()> job) { std::thread(std::move(job)).detach(); }

void GtkHost::post_main(std::function<void()> job) { run_on_main(std::move(job)); }

}  // namespace vemo
