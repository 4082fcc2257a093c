/*
 * Sends desktop notifications through libnotify and turns its errors into call results.
 * init_notifications has to run first; until it has succeeded, notifications_available reports
 * false without asking the service. Each message first asks the server what it supports, and its
 * body is escaped only if needed.
 */
#include "platform/notifier.h"

#include <libnotify/notify.h>

namespace vemo {

void init_notifications(const std::string& app_name) {
  if (!notify_is_initted()) notify_init(app_name.c_str());
}

bool notifications_available() {
  if (!notify_is_initted()) return false;
  // Starting from null lets all four be freed even when the call fails and fills none of them.
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec_version = nullptr;
  const bool ok = notify_get_server_info(&name, &vendor, &version, &spec_version);
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(spec_version);
  return ok;
}

namespace {

// Servers that read the body as markup would otherwise take a task's "<" or "&" as a tag.
std::string body_for_server(const std::string& body) {
  // With "body-markup", "4 & 5" is sent as "4 &amp; 5"; other servers would show that entity
  // literally, so they get the text unchanged.
  bool markup = false;
  GList* caps = notify_get_server_caps();
  for (GList* c = caps; c; c = c->next) markup = markup || g_strcmp0(static_cast<char*>(c->data), "body-markup") == 0;
  g_list_free_full(caps, g_free);
  if (!markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

}  // namespace

CallResult send_notification(const std::string& title, const std::string& raw_body, const std::string& icon_path) {
  const std::string body = body_for_server(raw_body);
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(),
                                                  icon_path.empty() ? nullptr : icon_path.c_str());
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (shown) return CallResult::success();
  // The message text belongs to the error, so the result is built before the error is freed.
  CallResult failed = CallResult::failure(error ? error->message : "the notification could not be shown");
  if (error) g_error_free(error);
  return failed;
}

}  // namespace vemo
