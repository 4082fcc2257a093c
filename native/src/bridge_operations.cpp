/*
 * Holds the table that says which windows may call each bridge operation, which arguments are
 * checked first and which handler runs, together with the handlers that are not about files. A
 * request is served by finding its row with find_operation, testing the row's callers, running
 * check_args and then the handler. That order matters, because handlers dereference required
 * arguments without testing them. A handler answers through c.reply once, or passes the reply on
 * to code that will.
 */
#include "bridge_operations.h"

#include <memory>

#include "bridge_files.h"
#include "url_scope.h"

namespace vemo {
namespace {

// --- events

std::optional<CallResult> refuse_event(const OperationCall& c, const std::string& event) {
  // The shell's close event is made of permitted characters and would pass this test, so it needs
  // the separate refusal below.
  if (!valid_event_name(event))
    return bad_args(c.op, "an event name may hold only letters, digits, \"-\", \"/\", \":\" and \"_\"");
  if (event == kCloseRequestedEvent) return bad_args(c.op, "that event belongs to the shell");
  return std::nullopt;
}

// Goes to each window the host lists, without leaving out the sender. The payload may be any JSON,
// and the sender's label comes from the call, not from the page's arguments.
void emit(OperationCall& c) {
  const std::string event = *c.args.text("event");
  if (auto refused = refuse_event(c, event)) return c.reply(*refused);
  for (const std::string& l : c.host.labels()) c.host.deliver(l, event, c.args.any("payload"), c.label);
  c.reply(CallResult::success());
}

void emit_to(OperationCall& c) {
  const std::string event = *c.args.text("event");
  // Same refusal as in emit, so a page cannot fake a close request by aiming it at one window.
  if (auto refused = refuse_event(c, event)) return c.reply(*refused);
  // A window that is not open just misses it.
  c.host.deliver(*c.args.text("target"), event, c.args.any("payload"), c.label);
  c.reply(CallResult::success());
}

// Subscribing needs the host for one event alone: listening for the close request makes the
// window's close button wait for the page, and unlistening ends that. Other names are just
// acknowledged, since emit delivers without asking who listens.
template <bool kOn>
void listen(OperationCall& c) {
  if (*c.args.text("event") == kCloseRequestedEvent) c.host.intercept_close(c.label, kOn);
  c.reply(CallResult::success());
}

// Uses the same range as ArgKind::Id in check_args, so an id that passed there is present here.
void answer_close_request(OperationCall& c) {
  c.host.answer_close(c.label, *c.args.integer("id", 0, kMaxSafeInteger), *c.args.boolean("close"));
  c.reply(CallResult::success());
}

// --- the calling window itself

template <WindowOp kOp>
void window_op(OperationCall& c) {
  // The && keeps "onTop" unread for the other operations. Their rows do not check it, so
  // dereferencing it there could hit an empty optional.
  const bool flag = kOp == WindowOp::SetAlwaysOnTop && *c.args.boolean("onTop");
  c.reply(c.host.window_op(c.label, kOp, flag));
}

// --- paths

void document_dir(OperationCall& c) { c.reply(CallResult::success(c.host.documents_folder())); }

// The row for "path:join" lists no checks, as ArgKind has none for a list; the shape is tested
// here instead. One part that is not a text refuses the whole call, and an empty list gives ".".
void join(OperationCall& c) {
  const json& parts = c.args.any("parts");
  if (!parts.is_array()) return c.reply(bad_args(c.op, "`parts` must be a list of texts"));
  std::vector<std::string> texts;
  for (const json& p : parts) {
    if (!p.is_string()) return c.reply(bad_args(c.op, "`parts` must be a list of texts"));
    texts.push_back(p.get<std::string>());
  }
  c.reply(CallResult::success(join_paths(texts)));
}

// --- notifications and addresses

void notification_granted(OperationCall& c) { c.reply(CallResult::success(c.host.notifications_available())); }

// Asks the user nothing: the answer is "granted" or "denied" according to what the host reports at
// this moment.
void notification_request(OperationCall& c) {
  c.reply(CallResult::success(c.host.notifications_available() ? "granted" : "denied"));
}

// Tests availability itself, because a page may call this without having asked for permission. A
// missing body is sent as empty text.
void notify(OperationCall& c) {
  if (!c.host.notifications_available())
    return c.reply(CallResult::failure("notifications are not available on this system", kCodeForbidden));
  c.reply(c.host.notify(*c.args.text("title"), c.args.text("body", false).value_or("")));
}

void open_url(OperationCall& c) {
  const std::string url = *c.args.text("url");
  // The address must pass before the host sees it. check_args has only made sure that it is a
  // text.
  if (!url_allowed(url)) return c.reply(CallResult::failure("not allowed to open the URL: " + url, kCodeForbidden));
  // The reply goes with the request and the host answers when it is done, so c.reply must not be
  // used after this.
  c.host.open_url(url, std::move(c.reply));
}

// --- the table

constexpr ArgKind kText = ArgKind::Text;

// One operation of a group: a bare name is granted but not offered by this shell.
struct Entry {
  // Left implicit on purpose of the lists below: it lets a bare string stand beside full rows in
  // one initializer list.
  Entry(const char* name) : op(name) {}  // NOLINT: a bare name reads best in the table
  Entry(const char* name, std::vector<ArgCheck> c, OperationHandler h) : op(name), checks(std::move(c)), handler(h) {}
  // A view, not a copy, so the name must outlast the entry; the string literals used below do.
  std::string_view op;
  std::vector<ArgCheck> checks;
  // Staying null is what marks a bare name. Bridge::call tests for it and answers "unknown
  // operation" to a window that is otherwise permitted.
  OperationHandler handler = nullptr;
};

// Rows are written in groups that share an area and a set of callers. Keep each name unique, since
// find_operation stops at the first match. A handler may dereference only those arguments that its
// row checks as required.
std::vector<BridgeOperation> build_table() {
  std::vector<BridgeOperation> t;
  auto add = [&](std::string_view area, Callers callers, std::initializer_list<Entry> entries) {
    // The elements of an initializer list are const, so checks are copied into the row, not moved.
    for (const Entry& e : entries) t.push_back({e.op, area, callers, e.checks, e.handler});
  };
  const Callers both = Callers::Both, main = Callers::Main, floating = Callers::Floating;

  // All bare names: either kind of window passes the permission test and is then told that the
  // operation is unknown.
  add("application information", both,
      {"app:name", "app:version", "app:identifier", "app:framework_version", "app:bundle_type",
       "app:supports_multiple_windows", "app:add_listener", "app:remove_listener"});
  // Hearing about a close request is listening to an event; answering it belongs with it.
  add("events", both,
      {{"event:emit", {{"event", kText}}, emit},
       {"event:emit_to", {{"event", kText}, {"target", kText}}, emit_to},
       {"event:listen", {{"event", kText}}, listen<true>},
       {"event:unlisten", {{"event", kText}}, listen<false>},
       {"event:answer_close_request", {{"id", ArgKind::Id}, {"close", ArgKind::Flag}}, answer_close_request}});
  add("images", both, {"image:new", "image:from_bytes", "image:from_path", "image:rgba", "image:size"});
  add("menus", both,
      {"menu:new",
       "menu:create_default",
       "menu:append",
       "menu:prepend",
       "menu:insert",
       "menu:remove",
       "menu:remove_at",
       "menu:items",
       "menu:get",
       "menu:popup",
       "menu:text",
       "menu:set_text",
       "menu:set_enabled",
       "menu:is_enabled",
       "menu:set_checked",
       "menu:is_checked",
       "menu:set_accelerator",
       "menu:set_icon",
       "menu:set_as_app_menu",
       "menu:set_as_window_menu",
       "menu:set_as_help_menu",
       "menu:set_as_windows_menu"});
  // An empty list of checks still makes a full row, because a handler follows; document_dir takes
  // no arguments and join tests its own.
  add("paths", both,
      {"path:resolve_directory",
       {"path:document_dir", {}, document_dir},
       "path:resolve",
       "path:normalize",
       {"path:join", {}, join},
       "path:dirname",
       "path:basename",
       "path:extname",
       "path:is_absolute"});
  add("resources", both, {"resources:close"});
  add("tray", both,
      {"tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_icon_as_template", "tray:set_menu",
       "tray:set_tooltip", "tray:set_title", "tray:set_visible", "tray:set_temp_dir_path",
       "tray:set_show_menu_on_left_click"});
  add("web views", both,
      {"webview:get_all_webviews", "webview:webview_position", "webview:webview_size",
       "webview:internal_toggle_devtools"});
  add("window queries", both,
      {"window:get_all_windows",
       "window:scale_factor",
       "window:inner_position",
       "window:outer_position",
       "window:inner_size",
       "window:outer_size",
       "window:is_fullscreen",
       "window:is_minimized",
       "window:is_maximized",
       "window:is_focused",
       "window:is_decorated",
       "window:is_resizable",
       "window:is_maximizable",
       "window:is_minimizable",
       "window:is_closable",
       "window:is_visible",
       "window:is_enabled",
       "window:is_always_on_top",
       "window:title",
       "window:theme",
       "window:current_monitor",
       "window:primary_monitor",
       "window:available_monitors",
       "window:monitor_from_point",
       "window:cursor_position",
       "window:activity_name",
       "window:scene_identifier",
       "window:toggle_maximize"});
  // Closed to floating windows, which get "not allowed" for these, as the main window does for the
  // two in the next group.
  add("window operations", main,
      {{"window:show", {}, window_op<WindowOp::Show>},
       {"window:hide", {}, window_op<WindowOp::Hide>},
       {"window:unminimize", {}, window_op<WindowOp::Unminimize>},
       {"window:set_focus", {}, window_op<WindowOp::Focus>},
       {"window:destroy", {}, window_op<WindowOp::Destroy>}});
  // The flag check on "onTop" is what window_op relies on when it dereferences that argument.
  add("window operations", floating,
      {{"window:close", {}, window_op<WindowOp::Close>},
       {"window:set_always_on_top", {{"onTop", ArgKind::Flag}}, window_op<WindowOp::SetAlwaysOnTop>}});
  // Both dialogs take the same checks, so a save request may carry "multiple" or "directory"; the
  // handler then ignores them.
  add("file dialogs", main, {{"dialog:open", kDialogChecks, dialog_open}, {"dialog:save", kDialogChecks, dialog_save}});
  // Shared by the file rows that have a handler, because run_file_job dereferences "path"
  // untested.
  const ArgCheck path{"path", kText};
  add("file access", main,
      {{"fs:exists", {path}, file_exists},
       {"fs:mkdir", {path, {"recursive", ArgKind::OptionalFlag}}, file_make_dir},
       "fs:open",
       {"fs:read_dir", {path}, file_read_dir},
       {"fs:read_file", {path}, file_read_bytes},
       {"fs:read_text_file", {path}, file_read_text},
       {"fs:remove", {path}, file_remove},
       {"fs:stat", {path}, file_stat},
       "fs:write",
       {"fs:write_file", {path, {"data", kText}}, file_write_bytes},
       {"fs:write_text_file", {path, {"text", kText}}, file_write_text}});
  // The title is required and the body optional, matching how notify reads them: the first is
  // dereferenced, the second has a fallback.
  add("notifications", main,
      {{"notification:is_permission_granted", {}, notification_granted},
       {"notification:request_permission", {}, notification_request},
       "notification:check_permissions",
       "notification:permission_state",
       {"notification:notify", {{"title", kText}, {"body", ArgKind::OptionalText}}, notify},
       "notification:show",
       "notification:batch",
       "notification:cancel",
       "notification:get_pending",
       "notification:get_active",
       "notification:remove_active",
       "notification:register_action_types",
       "notification:register_listener",
       "notification:remove_listener",
       "notification:create_channel",
       "notification:delete_channel",
       "notification:list_channels"});
  add("URL opener", main, {{"opener:open_url", {{"url", kText}}, open_url}, "opener:reveal_item_in_dir"});
  // Reached through "invoke", which runs them on the plugin; never called directly.
  add("device plugin vemo-device", main,
      {"plugin:vemo-device|share", "plugin:vemo-device|read_file", "plugin:vemo-device|write_file",
       "plugin:vemo-device|list_files", "plugin:vemo-device|delete_file", "plugin:vemo-device|pick_folder",
       "plugin:vemo-device|android_call"});
  return t;
}

}  // namespace

CallResult bad_args(const std::string& op, const std::string& why) {
  return CallResult::failure("invalid args for `" + op + "`: " + why, kCodeInvalidArgs);
}

// Built once, on the first call, and constant from then on, so references and row pointers into it
// stay valid while the program runs.
const std::vector<BridgeOperation>& bridge_operations() {
  static const std::vector<BridgeOperation> table = build_table();
  return table;
}

// Compares the whole name exactly, row by row. The pointer refers into the given table and holds
// only as long as that table is left unchanged.
const BridgeOperation* find_operation(const std::vector<BridgeOperation>& table, std::string_view op) {
  for (const BridgeOperation& o : table) {
    if (o.op == op) return &o;
  }
  return nullptr;
}

// The values read here are thrown away; what counts is the failure that args records. It stops at
// the first bad argument, in the order of the row, and reports that one. Arguments the row does
// not name are not looked at.
std::optional<CallResult> check_args(const std::vector<ArgCheck>& checks, Args& args) {
  for (const ArgCheck& c : checks) {
    switch (c.kind) {
      case ArgKind::Text:
      case ArgKind::OptionalText:
        // The second parameter says whether the argument is required, so one branch serves both
        // the required and the optional kind; flags work the same way.
        args.text(c.key, c.kind == ArgKind::Text);
        break;
      case ArgKind::Flag:
      case ArgKind::OptionalFlag:
        args.boolean(c.key, c.kind == ArgKind::Flag);
        break;
      case ArgKind::Id:
        // Ids run from 0 to the largest integer that a page's numbers hold exactly.
        args.integer(c.key, 0, kMaxSafeInteger);
        break;
    }
    if (args.failed()) return args.error();
  }
  return std::nullopt;
}

// Gives one entry per operation with its callers, bare names included, and leaves out areas,
// checks and handlers. A name listed twice would show its last row here, while find_operation uses
// the first.
std::string callers_json(const std::vector<BridgeOperation>& table) {
  json out = json::object();
  for (const BridgeOperation& o : table) {
    out[std::string(o.op)] = o.callers == Callers::Both ? "both" : o.callers == Callers::Main ? "main" : "floating";
  }
  return out.dump(2) + "\n";
}

}  // namespace vemo
