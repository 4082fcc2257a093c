// The bridge's host in the GTK shell: windows, dialogs, notifications and threads as the bridge asks for them.
#pragma once

#include "bridge.h"

namespace vemo {

// A declaration is enough because only a reference is held, which keeps the shell's GTK headers
// out of this one.
class GtkShell;

// Every method works on the shell's state and the host keeps none of its own, so replacing or
// recreating it loses nothing.
class GtkHost : public BridgeHost {
 public:
  explicit GtkHost(GtkShell& shell) : shell_(shell) {}

  bool has_window(const std::string& label) override;
  void show_main() override;
  void bring_back(const std::string& label, bool on_top) override;
  CallResult create_mini(const MiniWindowSpec& s) override;
  CallResult set_on_top(const std::string& label, bool on_top) override;
  void quit() override;
  bool software_rendering() override;
  bool deliver(const std::string& target, const std::string& event, const json& payload,
               const std::string& source) override;
  std::vector<std::string> labels() override;
  // Closing and destroying take effect after the call returns; the other operations are applied
  // before it does.
  CallResult window_op(const std::string& label, WindowOp op, bool flag) override;
  void intercept_close(const std::string& label, bool on) override;
  // `id` must equal the window's pending close request, and 0 stands for no request.
  void answer_close(const std::string& label, long long id, bool close) override;
  void show_dialog(const std::string& label, const DialogRequest& request, DialogDone done) override;
  bool notifications_available() override;
  CallResult notify(const std::string& title, const std::string& body) override;
  void open_url(const std::string& url, std::function<void(CallResult)> done) override;
  std::string documents_folder() override;
  void run_serial(std::function<void()> job) override;
  void run_task(std::function<void()> job) override;
  void post_main(std::function<void()> job) override;

 private:
  // Not owned: the shell creates this host and holds it, so the reference stays valid for the
  // host's life.
  GtkShell& shell_;
};

}  // namespace vemo
