// Test helper: a status-notifier watcher (the part of a desktop's tray that items register with) on the
// session bus. Prints "ready" once it owns the name, then one JSON line {"sender", "item"} for every item
// that registers, so a test can read the item's properties and menu over D-Bus.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this XML before using the vtable, so an undeclared member or
// a wrong argument type never reaches on_call or on_get.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Grows by one entry per registration, duplicates included. Both callbacks run on the main loop's
// thread, so no lock is needed.
std::vector<std::string> g_items;

void on_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* item = nullptr;
    // The & makes item point into params, so it must not be freed or kept after this call.
    g_variant_get(params, "(&s)", &item);
    // Sender ":1.42" with item "/StatusNotifierItem" is stored as ":1.42/StatusNotifierItem".
    g_items.push_back(std::string(sender) + item);
    std::printf("{\"sender\":\"%s\",\"item\":\"%s\"}\n", sender, item);
    // Piped stdout is block-buffered, so without the flush a waiting test would not see the line.
    std::fflush(stdout);
    g_dbus_connection_emit_signal(c, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", item), nullptr);
  }
  // Also answers RegisterStatusNotifierHost, which has no other effect. A null value sends the
  // empty reply that both methods declare.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // Only RegisteredStatusNotifierItems is left here. The explicit "as" type lets an empty list
  // still build a valid array.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& i : g_items) g_variant_builder_add(&b, "s", i.c_str());
  return g_variant_builder_end(&b);
}

}  // namespace

int main() {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Being static, the table can be used in the lambda below without a capture, which a C callback
  // could not have.
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The bus-acquired callback runs before the name is requested, so the object is already exported
  // when "ready" is printed. REPLACE takes the name only from an owner that allows it; otherwise
  // "lost" is printed and the request stays queued.
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_REPLACE,
      [](GDBusConnection* c, const gchar*, gpointer data) {
        auto* node = static_cast<GDBusNodeInfo*>(data);
        g_dbus_connection_register_object(c, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                          nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::puts("ready");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::puts("lost");
        std::fflush(stdout);
      },
      info, nullptr);
  // No code quits this loop, so printing "lost" does not end the process.
  g_main_loop_run(loop);
  return 0;
}
