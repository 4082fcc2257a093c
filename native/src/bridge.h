// The shell's side of the script bridge: every call a page makes arrives here as one JSON message
// {"op": …, "args": {…}} from a window whose label the shell knows (never what the page claims). The call
// is looked up in the bridge's table (bridge_operations.h), checked against who may call it, its arguments
// and, for files and addresses, their scopes, then run;
// the answer is a CallResult. Events travel the other way as messages for the page's bridge object.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_commands.h"
#include "call_result.h"
#include "device_plugin.h"
#include "file_scope.h"
#include "tray_menu.h"

namespace vemo {

// The event a page listens to when it wants to decide about its window's close request.
inline constexpr const char* kCloseRequestedEvent = "vemo://close-requested";

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  bool save = false;
  bool multiple = false;
  bool directory = false;
  bool recursive = true;  // a picked folder is allowed with everything below it
  std::string title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// The picked paths, or nothing when the student cancelled; `error` when the dialog could not be shown.
using DialogDone = std::function<void(std::optional<std::vector<std::string>> paths, std::string error)>;

// What a window may do to itself through the bridge.
enum class WindowOp { Show, Hide, Unminimize, Focus, Destroy, Close, SetAlwaysOnTop };

class BridgeHost : public WindowHost {
 public:
  // Hands an event to the page of window `target`; false when there is no such window. `source` is the
  // sending window's label, empty for the shell's own events.
  virtual bool deliver(const std::string& target, const std::string& event, const json& payload,
                       const std::string& source) = 0;
  virtual std::vector<std::string> labels() = 0;
  // On the calling window itself; `flag` is the always-on-top setting.
  virtual CallResult window_op(const std::string& label, WindowOp op, bool flag) = 0;
  // Whether the window's close button waits for its page to decide.
  virtual void intercept_close(const std::string& label, bool on) = 0;
  virtual void answer_close(const std::string& label, long long id, bool close) = 0;
  virtual void show_dialog(const std::string& label, const DialogRequest& request, DialogDone done) = 0;
  virtual bool notifications_available() = 0;
  virtual CallResult notify(const std::string& title, const std::string& body) = 0;
  virtual void open_url(const std::string& url, std::function<void(CallResult)> done) = 0;
  virtual std::string documents_folder() = 0;
  // File work, one job after another in the order given, off the main thread.
  virtual void run_serial(std::function<void()> job) = 0;
  // A job on a background thread of its own (the device plugin's commands).
  virtual void run_task(std::function<void()> job) = 0;
  // Back to the main thread, where every reply is given.
  virtual void post_main(std::function<void()> job) = 0;
};

using Reply = std::function<void(const CallResult&)>;

struct BridgeOperation;
const std::vector<BridgeOperation>& bridge_operations();

class Bridge {
 public:
  // `operations` is the program's table unless a test gives its own.
  Bridge(BridgeHost& host, FileScope& scope, TrayItems& tray, const ShortcutFlag& shortcut, DevicePlugin plugin,
         const std::vector<BridgeOperation>& operations = bridge_operations())
      : host_(host), scope_(scope), commands_(host, tray, shortcut), plugin_(plugin), operations_(operations) {}

  // Called on the main thread; `reply` is called exactly once, on the main thread.
  void call(const std::string& label, std::string_view message, Reply reply);

  // The shell's own events to the main window ("vemo-tray", "vemo-window-closed"); a failure is ignored.
  void send_to_main(const std::string& event, const json& payload);

 private:
  void invoke(const std::string& label, const json& args, Reply reply);

  BridgeHost& host_;
  FileScope& scope_;
  AppCommands commands_;
  DevicePlugin plugin_;
  const std::vector<BridgeOperation>& operations_;
};

// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

// Joins path parts: an absolute part starts again from itself; "." parts go, ".." removes the part before
// it (never above the root); repeated slashes collapse.
std::string join_paths(const std::vector<std::string>& parts);

// Messages for the page's bridge object, and the script that hands one to it.
std::string event_message(const std::string& event, const json& payload, const std::string& source);
std::string close_request_message(long long id);
std::string delivery_script(const std::string& message);

// The script installed in every page before its own scripts: the bridge object for window `label`,
// posting to the message handler `handler`.
std::string bridge_user_script(const std::string& label, const std::string& handler);
extern const char* const kBridgeFront;  // web-side bridge front (native/src/bridge.js), built in

}  // namespace vemo
