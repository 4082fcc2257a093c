// Test helper: a desktop notification service on the session bus. Every notification it is asked to show
// is printed as one JSON line {"app", "summary", "body"}; "ready" is printed once the name is owned.
#include <gio/gio.h>

#include <cstdio>

namespace {

// GDBus checks the arguments of a call against these signatures before on_call runs, so they must
// agree with the formats unpacked and returned there.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)XML";

// The id given to the next notification. Each Notify takes a new one, even when it asks to replace
// an earlier notification.
guint32 g_next = 1;

void print_json_text(const char* s) {
  std::putchar('"');
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      std::printf("\\%c", *p);
    } else if (*p < 0x20) {
      std::printf("\\u%04x", *p);
    } else {
      std::putchar(*p);
    }
  }
  std::putchar('"');
}

// Each branch must answer the invocation exactly once, or the caller waits until its call times
// out. Answering also gives the invocation away, so it comes last.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "vemo-test", "vemo", "1", "1.2"));
  } else if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    // "&s" borrows the text from params, so the strings are printed before the reply gives up the
    // invocation that holds them. The null pointers skip the actions, hints and timeout.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr, nullptr);
    std::printf("{\"app\":");
    print_json_text(app);
    std::printf(",\"summary\":");
    print_json_text(summary);
    std::printf(",\"body\":");
    print_json_text(body);
    std::printf("}\n");
    // Flushed before the reply, so the line is already out when the sender's call returns.
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next++));
  } else {
    // CloseNotification is the one declared method left: it gets an empty reply, and no
    // NotificationClosed signal is sent.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main() {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Static, because the callbacks below can only become C function pointers if they capture
  // nothing, and a static can be named without a capture.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
      [](GDBusConnection* c, const gchar*, gpointer data) {
        // This callback runs once the bus is connected but before the name is requested, so the
        // object is in place when callers can first find the name.
        auto* node = static_cast<GDBusNodeInfo*>(data);
        g_dbus_connection_register_object(c, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                          nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::puts("ready");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        // Also called when the name could not be had at all or the bus connection fails, so "lost"
        // can appear without an earlier "ready".
        std::puts("lost");
        std::fflush(stdout);
      },
      info, nullptr);
  // The callbacks and the method calls are delivered by this loop; nothing is answered before it
  // runs.
  g_main_loop_run(loop);
  return 0;
}
