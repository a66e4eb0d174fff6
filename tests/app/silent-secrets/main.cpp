// Owns org.freedesktop.secrets on the session bus and never answers: every
// message that reaches it is dropped, even the Ping the bus library would
// otherwise answer by itself. Prints "owned" once it holds the name and "ping"
// for each call it swallows; ends when its standard input closes.
#include <gio/gio.h>

#include <cstdio>

#include <unistd.h>

namespace {

GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (!incoming) return message;
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        std::puts("ping");
        std::fflush(stdout);
    }
    g_object_unref(message);
    return nullptr;
}

}  // namespace

int main()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return 1;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return 1;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1) return 2;  // someone else owns it
    g_dbus_connection_add_filter(bus, swallow, nullptr, nullptr);
    std::puts("owned");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
