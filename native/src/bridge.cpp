/*
 * Takes a page's JSON request through permission and argument checks to the code that runs it, and
 * builds the text that goes back to pages. Bridge::call hands "invoke" to Bridge::invoke and looks
 * up the rest in the operation table. invoke tries the program's own commands first, then the
 * device plugin, whose work leaves the main thread and whose answer returns to it. The Reply is
 * moved along with the work, so each path must answer through it once and not use it after the
 * move.
 */
#include "bridge.h"

#include <memory>

#include "bridge_operations.h"
#include "json_text.h"
#include "permissions.h"

namespace vemo {
namespace {

CallResult not_allowed(const std::string& op, const std::string& label) {
  return CallResult::failure("not allowed: " + op + " for the window \"" + label + "\"", kCodeForbidden);
}

}  // namespace

// Works byte by byte on 1 to 256 bytes, so a letter outside ASCII is refused.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Works on the text alone and asks no file system. {"a/b", "../c"} gives "a/c", {"x", "/y"} gives
// "/y", and no parts at all give ".".
std::string join_paths(const std::vector<std::string>& parts) {
  bool absolute = false;
  std::vector<std::string> out;
  for (const std::string& part : parts) {
    if (!part.empty() && part.front() == '/') {
      absolute = true;
      out.clear();
    }
    size_t i = 0;
    while (i <= part.size()) {
      size_t j = part.find('/', i);
      if (j == std::string::npos) j = part.size();
      const std::string piece = part.substr(i, j - i);
      i = j + 1;
      if (piece.empty() || piece == ".") continue;
      if (piece == "..") {
        // ".." cancels a named piece before it. With nothing to cancel, a relative path keeps it
        // ("../a") and an absolute one drops it, so "/.." stays "/".
        if (!out.empty() && out.back() != "..") {
          out.pop_back();
        } else if (!absolute) {
          out.push_back(piece);
        }
        continue;
      }
      out.push_back(piece);
    }
  }
  std::string joined;
  for (const std::string& p : out) joined += (joined.empty() && !absolute ? "" : "/") + p;
  if (joined.empty()) return absolute ? "/" : ".";
  return joined;
}

std::string event_message(const std::string& event, const json& payload, const std::string& source) {
  json m{{"kind", "event"}, {"event", event}, {"payload", payload}};
  // An event without a sending window carries null as its source, not an empty text.
  m["source"] = source.empty() ? json() : json(source);
  return json_text(m);
}

std::string close_request_message(long long id) { return json_text(json{{"kind", "close-requested"}, {"id", id}}); }

std::string delivery_script(const std::string& message) {
  // The message travels as one JSON string literal (ASCII only), so no text of it is ever read as code.
  const std::string literal = json_text(json(message), -1, true);
  // The guard makes the script do nothing on a page that has no bridge object.
  return "window.vemoBridge && window.vemoBridge.deliver(" + literal + ");";
}

// kBridgeFront is put in parentheses and called on the spot, so it must be a single function
// expression taking the label and a posting function.
std::string bridge_user_script(const std::string& label, const std::string& handler) {
  const std::string label_literal = json_text(json(label), -1, true);
  const std::string handler_literal = json_text(json(handler), -1, true);
  return std::string("(") + kBridgeFront + ")(" + label_literal + ", (text) => window.webkit.messageHandlers[" +
         handler_literal + "].postMessage(text));\n";
}

void Bridge::send_to_main(const std::string& event, const json& payload) { host_.deliver("main", event, payload, ""); }

void Bridge::call(const std::string& label, std::string_view message, Reply reply) {
  // With exceptions off, malformed text parses to a discarded value, which is no object and so
  // meets the same refusal as a missing "op".
  const json request = json::parse(message.begin(), message.end(), nullptr, false);
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) {
    reply(CallResult::failure("bad bridge request: expected {\"op\": text, \"args\": object}", kCodeInvalidArgs));
    return;
  }
  const std::string op = request["op"].get<std::string>();
  const json args = request.contains("args") && !request["args"].is_null() ? request["args"] : json::object();
  if (!args.is_object()) {
    reply(bad_args(op, "the arguments must be an object"));
    return;
  }

  // The program's own commands are open to every window; the plugin's are checked inside.
  if (op == "invoke") {
    invoke(label, args, std::move(reply));
    return;
  }
  const BridgeOperation* operation = find_operation(operations_, op);
  // An operation missing from the table and one closed to this window get the same answer; only a
  // window that may call it learns that it has no handler.
  if (!operation || !callers_include(operation->callers, label)) return reply(not_allowed(op, label));
  if (!operation->handler) return reply(CallResult::failure("unknown operation " + op, kCodeUnknown));
  Args a(op, args);
  // Must come before the handler, which dereferences its required arguments without testing them.
  if (auto refused = check_args(operation->checks, a)) return reply(*refused);
  // This local ends with the call, so a handler that answers later has to move the reply out and
  // copy what it needs.
  OperationCall c{host_, scope_, label, op, a, std::move(reply)};
  operation->handler(c);
}

void Bridge::invoke(const std::string& label, const json& args, Reply reply) {
  Args a("invoke", args);
  const auto command = a.text("command");
  if (a.failed()) return reply(a.error());
  const json command_args = args.contains("args") && !args["args"].is_null() ? args["args"] : json::object();
  if (AppCommands::has(*command)) return reply(commands_.run(*command, command_args));
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  if (command->rfind(kDevicePluginPrefix, 0) == 0) {
    // Only the main window reaches the plugin at all; an unknown plugin command is the plugin's to refuse.
    const std::string name = command->substr(kDevicePluginPrefix.size());
    const BridgeOperation* operation = find_operation(operations_, *command);
    // A command the plugin knows needs a table row that admits this window, looked up by its full
    // name, prefix included.
    const bool allowed = DevicePlugin::has(name) ? operation && callers_include(operation->callers, label)
                                                 : window_group(label) == WindowGroup::Main;
    if (!allowed) return reply(not_allowed(*command, label));
    auto shared = std::make_shared<Reply>(std::move(reply));
    // The task outlives this call, so name and arguments are copied into it; the Bridge itself
    // must live until the task has run.
    host_.run_task([this, name, command_args, shared] {
      CallResult result = plugin_.run(name, command_args);
      host_.post_main([shared, result] { (*shared)(result); });
    });
    return;
  }
  reply(CallResult::failure("command " + *command + " not found", kCodeUnknown));
}

}  // namespace vemo
