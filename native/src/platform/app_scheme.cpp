// The program's own origin, vemo://app: the embedded front end, and the file store for the main window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"
#include "serve.h"

namespace vemo {
namespace {

// Takes the body by value so that callers can move large content in without a copy.
void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  // The string moves to the heap because the stream may be read after this function returns. The
  // GBytes borrows its buffer and deletes the string when the last reference goes.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers given here replace the response's own, so the type goes in again: without it
  // fetch() sees no Content-Type, and WebAssembly's streaming compile refuses the engine's code.
  soup_message_headers_append(h, "Content-Type", type.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  // This call takes ownership of the headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads the whole body into memory and blocks until the stream ends. A request without a body
// gives an empty string, and bytes are appended by count, so NULs survive.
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

// Routes a request by host, then by path: file store paths go to the store, everything else to the
// embedded assets. Each branch answers through finish exactly once.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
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
    ShellWindow* main = shell->find_window("main");
    // The check compares the view that made the request with the main window's view, not anything
    // the page states. A mini window asking for the same path gets 403.
    if (!main || main->view != view) {
      finish(request, 403, "text/plain; charset=utf-8", "not allowed", {});
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    StoreReply reply = shell->store->handle(method ? method : "GET", target, read_body(request), page_owner(view));
    finish(request, reply.status, reply.content_type, std::move(reply.body), {});
    return;
  }
  Response r = serve_asset(embedded_assets(), target, shell->config.security_policy);
  finish(request, r.status, r.content_type, std::move(r.body), r.headers);
}

}  // namespace

// The view's address as decimal text: the same view gives the same owner for its whole life, and
// two live views never share one.
std::string page_owner(WebKitWebView* view) { return std::to_string(reinterpret_cast<uintptr_t>(view)); }

// Needs `context` to be set already. The shell is registered as raw callback data with no destroy
// function, so it must outlive every request.
void GtkShell::register_app_scheme() {
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace vemo
