// What every page is given: the script bridge's transport (a message handler with replies, one content
// manager per window) and, for tests, a copy of its console output on standard error.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/shell.h"

namespace vemo {
namespace {

constexpr const char* kBridgeHandler = "vemoBridge";

struct BridgeSender {
  GtkShell* shell;
  std::string label;
};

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

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  // The label comes from the window that owns this content manager, never from the page.
  const auto* sender = static_cast<const BridgeSender*>(data);
  const std::string label = sender->label;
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
  if (!jsc_value_is_string(value) || !sender->shell->find_window(label)) {
    answer(CallResult::failure("bad bridge request: expected JSON text", kCodeInvalidArgs));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  sender->shell->bridge->call(label, message, answer);
  return TRUE;
}

void add_user_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

// Each window has its own content manager, so a message always tells which window sent it.
WebKitUserContentManager* GtkShell::content_for(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
      G_CALLBACK(on_bridge_message), new BridgeSender{this, label},
      [](gpointer p, GClosure*) { delete static_cast<BridgeSender*>(p); }, static_cast<GConnectFlags>(0));
  add_user_script(content, bridge_user_script(label, kBridgeHandler));
  if (console_to_stderr) {
    webkit_user_content_manager_register_script_message_handler(content, "vemoConsole");
    g_signal_connect(content, "script-message-received::vemoConsole", G_CALLBACK(on_console_message), nullptr);
    add_user_script(content, kConsoleScript);
  }
  return content;
}

void GtkShell::deliver_to(ShellWindow* w, const std::string& message) {
  const std::string script = delivery_script(message);
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace vemo
