#include "bridge.h"

#include <memory>

#include "base64.h"
#include "fs_access.h"
#include "json_file.h"
#include "permissions.h"
#include "url_scope.h"

namespace vemo {
namespace {

CallResult not_allowed(const std::string& op, const std::string& label) {
  return CallResult::failure("not allowed: " + op + " for the window \"" + label + "\"", kCodeForbidden);
}

CallResult bad_args(const std::string& op, const std::string& why) {
  return CallResult::failure("invalid args for `" + op + "`: " + why, kCodeInvalidArgs);
}

std::optional<std::vector<DialogFilter>> read_filters(const json& v) {
  std::vector<DialogFilter> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return std::nullopt;
  for (const json& f : v) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) return std::nullopt;
    DialogFilter filter{f["name"].get<std::string>(), {}};
    const json& ext = f.contains("extensions") ? f["extensions"] : json();
    if (!ext.is_array()) return std::nullopt;
    for (const json& e : ext) {
      if (!e.is_string()) return std::nullopt;
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

}  // namespace

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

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
  m["source"] = source.empty() ? json() : json(source);
  return json_text(m);
}

std::string close_request_message(long long id) {
  return json_text(json{{"kind", "close-requested"}, {"id", id}});
}

std::string delivery_script(const std::string& message) {
  // The message travels as one JSON string literal (ASCII only), so no text of it is ever read as code.
  const std::string literal = json_text(json(message), -1, true);
  return "window.vemoBridge && window.vemoBridge.deliver(" + literal + ");";
}

std::string bridge_user_script(const std::string& label, const std::string& handler) {
  const std::string label_literal = json_text(json(label), -1, true);
  const std::string handler_literal = json_text(json(handler), -1, true);
  return std::string("(") + kBridgeFront + ")(" + label_literal +
         ", (text) => window.webkit.messageHandlers[" + handler_literal + "].postMessage(text));\n";
}

void Bridge::send_to_main(const std::string& event, const json& payload) { host_.deliver("main", event, payload, ""); }

void Bridge::call(const std::string& label, std::string_view message, Reply reply) {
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
  if (!operation_allowed(label, op)) {
    reply(not_allowed(op, label));
    return;
  }

  Args a(op, args);
  if (op == "event:emit_to" || op == "event:emit") {
    const auto event = a.text("event");
    const auto target = op == "event:emit_to" ? a.text("target") : std::optional<std::string>("");
    if (a.failed()) return reply(a.error());
    if (!valid_event_name(*event))
      return reply(bad_args(op, "an event name may hold only letters, digits, \"-\", \"/\", \":\" and \"_\""));
    if (*event == kCloseRequestedEvent) return reply(bad_args(op, "that event belongs to the shell"));
    const json& payload = a.any("payload");
    if (op == "event:emit_to") {
      host_.deliver(*target, *event, payload, label);  // a window that is not open just misses it
    } else {
      for (const std::string& l : host_.labels()) host_.deliver(l, *event, payload, label);
    }
    return reply(CallResult::success());
  }
  if (op == "event:listen" || op == "event:unlisten") {
    const auto event = a.text("event");
    if (a.failed()) return reply(a.error());
    if (*event == kCloseRequestedEvent) host_.intercept_close(label, op == "event:listen");
    return reply(CallResult::success());
  }
  if (op == "event:answer_close_request") {
    const auto id = a.integer("id", 0, kMaxSafeInteger);
    const auto close = a.boolean("close");
    if (a.failed()) return reply(a.error());
    host_.answer_close(label, *id, *close);
    return reply(CallResult::success());
  }
  if (op == "window:show" || op == "window:hide" || op == "window:unminimize" || op == "window:set_focus" ||
      op == "window:destroy" || op == "window:close" || op == "window:set_always_on_top") {
    bool flag = false;
    if (op == "window:set_always_on_top") {
      const auto on = a.boolean("onTop");
      if (a.failed()) return reply(a.error());
      flag = *on;
    }
    return reply(host_.window_op(label, op, flag));
  }
  if (op == "path:document_dir") return reply(CallResult::success(host_.documents_folder()));
  if (op == "path:join") {
    const json& parts = a.any("parts");
    if (!parts.is_array()) return reply(bad_args(op, "`parts` must be a list of texts"));
    std::vector<std::string> texts;
    for (const json& p : parts) {
      if (!p.is_string()) return reply(bad_args(op, "`parts` must be a list of texts"));
      texts.push_back(p.get<std::string>());
    }
    return reply(CallResult::success(join_paths(texts)));
  }
  if (op == "dialog:open" || op == "dialog:save") return dialog(label, op, args, std::move(reply));
  if (op.rfind("fs:", 0) == 0) return file_op(op, args, std::move(reply));
  if (op == "notification:is_permission_granted")
    return reply(CallResult::success(host_.notifications_available()));
  if (op == "notification:request_permission")
    return reply(CallResult::success(host_.notifications_available() ? "granted" : "denied"));
  if (op == "notification:notify") {
    const auto title = a.text("title");
    const auto body = a.text("body", false);
    if (a.failed()) return reply(a.error());
    if (!host_.notifications_available())
      return reply(CallResult::failure("notifications are not available on this system", kCodeForbidden));
    return reply(host_.notify(*title, body.value_or("")));
  }
  if (op == "opener:open_url") {
    const auto url = a.text("url");
    if (a.failed()) return reply(a.error());
    if (!url_allowed(*url)) return reply(CallResult::failure("not allowed to open the URL: " + *url, kCodeForbidden));
    host_.open_url(*url, std::move(reply));
    return;
  }
  reply(CallResult::failure("unknown operation " + op, kCodeUnknown));
}

void Bridge::invoke(const std::string& label, const json& args, Reply reply) {
  Args a("invoke", args);
  const auto command = a.text("command");
  if (a.failed()) return reply(a.error());
  const json command_args = args.contains("args") && !args["args"].is_null() ? args["args"] : json::object();
  if (AppCommands::has(*command)) return reply(commands_.run(*command, command_args));
  if (command->rfind(kDevicePluginPrefix, 0) == 0) {
    // Only the main window reaches the plugin at all; an unknown plugin command is the plugin's to refuse.
    const std::string name = command->substr(kDevicePluginPrefix.size());
    const bool allowed = DevicePlugin::has(name) ? operation_allowed(label, *command)
                                                 : window_group(label) == WindowGroup::Main;
    if (!allowed) return reply(not_allowed(*command, label));
    auto shared = std::make_shared<Reply>(std::move(reply));
    host_.run_task([this, name, command_args, shared] {
      CallResult result = plugin_.run(name, command_args);
      host_.post_main([shared, result] { (*shared)(result); });
    });
    return;
  }
  reply(CallResult::failure("command " + *command + " not found", kCodeUnknown));
}

void Bridge::file_op(const std::string& op, const json& args, Reply reply) {
  static const char* kKnown[] = {"fs:exists",    "fs:mkdir", "fs:read_dir", "fs:read_file", "fs:read_text_file",
                                 "fs:remove",    "fs:stat",  "fs:write_file", "fs:write_text_file"};
  bool known = false;
  for (const char* k : kKnown) known = known || op == k;
  if (!known) return reply(CallResult::failure("unknown operation " + op, kCodeUnknown));

  Args a(op, args);
  const auto path = a.text("path");
  std::optional<bool> recursive;
  std::optional<std::string> content;
  if (op == "fs:mkdir") recursive = a.boolean("recursive", false);
  if (op == "fs:write_text_file") content = a.text("text");
  if (op == "fs:write_file") {
    const auto data = a.text("data");
    if (data) {
      content = base64_decode(*data);
      if (!content && !a.failed()) return reply(bad_args(op, "`data` must be base64 text"));
    }
  }
  if (a.failed()) return reply(a.error());

  auto shared = std::make_shared<Reply>(std::move(reply));
  host_.run_serial([this, op, given = *path, rec = recursive.value_or(false), content, shared] {
    CallResult result;
    const ScopeCheck check = scope_.check(given);
    if (!check.ok) {
      result = CallResult::failure(check.error, kCodeForbidden);
    } else if (op == "fs:exists") {
      result = fs_exists(given, check.resolved);
    } else if (op == "fs:mkdir") {
      result = fs_mkdir(given, check.resolved, rec);
    } else if (op == "fs:read_dir") {
      result = fs_read_dir(given, check.resolved);
    } else if (op == "fs:read_file") {
      result = fs_read_file(given, check.resolved);
    } else if (op == "fs:read_text_file") {
      result = fs_read_text_file(given, check.resolved);
    } else if (op == "fs:remove") {
      result = fs_remove(given, check.resolved);
    } else if (op == "fs:stat") {
      result = fs_stat(given, check.resolved);
    } else {
      result = fs_write(given, check.resolved, *content);
    }
    host_.post_main([shared, result = std::move(result)] { (*shared)(result); });
  });
}

void Bridge::dialog(const std::string& label, const std::string& op, const json& args, Reply reply) {
  Args a(op, args);
  DialogRequest request;
  request.save = op == "dialog:save";
  request.multiple = a.boolean("multiple", false).value_or(false);
  request.directory = a.boolean("directory", false).value_or(false);
  request.recursive = a.boolean("recursive", false).value_or(true);
  request.title = a.text("title", false).value_or("");
  request.default_path = a.text("defaultPath", false);
  if (a.failed()) return reply(a.error());
  const auto filters = read_filters(a.any("filters"));
  if (!filters) return reply(bad_args(op, "`filters` must be a list of {name, extensions}"));
  request.filters = *filters;
  if (request.save) request.multiple = request.directory = false;

  auto shared = std::make_shared<Reply>(std::move(reply));
  host_.show_dialog(label, request, [this, request, shared](std::optional<std::vector<std::string>> paths,
                                                            std::string error) {
    if (!error.empty()) return (*shared)(CallResult::failure(error));
    if (!paths || paths->empty()) return (*shared)(CallResult::success());
    // What the student picked becomes reachable, now and after a restart.
    for (const std::string& p : *paths) {
      if (request.directory) {
        scope_.add_folder(p, request.recursive);
      } else {
        scope_.add_file(p);
      }
    }
    if (request.multiple) return (*shared)(CallResult::success(json(*paths)));
    (*shared)(CallResult::success(paths->front()));
  });
}

}  // namespace vemo
