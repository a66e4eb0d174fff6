/*
 * Keeps backup identities in the Secret Service through libsecret, under one schema whose service
 * and account attributes pick an item; the account is the backup recipient. accessGroup probes the
 * session bus once per process and caches the answer. store, items, identity and remove each call
 * requireGroup first, so they throw VemraError::io when no service answered. authenticate stands
 * apart: it runs an external confirmation program and turns its exit status into success or a
 * refusal.
 */
#include "BackupKeychain.h"

#include "BackupKeychainStrings.h"
#include "core/Subprocess.h"
#include "core/Tool.h"
#include "core/VemraError.h"
#include "platform/Bundle.h"

#include <libsecret/secret.h>

#include <QFileInfo>

#include <memory>
#include <mutex>

namespace vemra::BackupKeychain {

namespace S = BackupKeychainStrings;

namespace {

const QString group = QStringLiteral("org.vemra.Vemra");

const SecretSchema* schema()
{
    // Static, so the schema's address stays valid for every libsecret call. DONT_MATCH_NAME lets
    // searches match on the attributes alone, and the nullptr-named entry ends the attribute list.
    static const SecretSchema s = {
        "org.vemra.Vemra.BackupKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"description", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Owns the GError that a GIO or libsecret call may fill, and frees it when the scope ends, a throw
// included. text() gives "error 0" when no error was set.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error) g_error_free(error);
    }
    QString text() const
    {
        return error ? QString::fromUtf8(error->message) : QStringLiteral("error 0");
    }
};

// A cheap check before any D-Bus call: either an explicit bus address, or a bus socket under
// XDG_RUNTIME_DIR. Without either, the probe fails at once.
bool sessionBusReachable()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QString::fromUtf8(runtime) + QStringLiteral("/bus"));
}

// Pings the Secret Service (starting it if the bus can activate it), with a
// short timeout so a dead bus cannot stall the caller.
bool secretServiceAnswers()
{
    if (!sessionBusReachable()) return false;
    ErrorHolder e;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
    if (!bus) return false;
    // The timeout is 3000 ms. A Ping that fails or times out leaves reply null and counts as no
    // service.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &e.error);
    // The bus reference is dropped before the reply is checked, so both paths release it.
    g_object_unref(bus);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

void requireGroup()
{
    if (!accessGroup()) throw VemraError::io(S::unavailable);
}

QByteArray utf8(const QString& s) { return s.toUtf8(); }

}  // namespace

std::optional<QString> accessGroup()
{
    // call_once runs the probe at most once, even under racing threads. A failed answer is cached
    // too, so a keyring started later stays unseen by this process.
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] { available = secretServiceAnswers(); });
    return available ? std::optional(group) : std::nullopt;
}

bool isAvailable() { return accessGroup().has_value(); }

void store(const Bytes& identity, const QString& recipient, const QString& label)
{
    requireGroup();
    const QByteArray svc = utf8(service), account = utf8(recipient), lbl = utf8(label), desc = utf8(S::itemDescription);
    // Storing replaces the item with the same attributes in one step; clearing
    // first would lose the key kept so far whenever the store then fails.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(identity.data()), gssize(identity.size()),
                                          "application/octet-stream");
    ErrorHolder e;
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, lbl.constData(), value,
                                                          nullptr, &e.error, "service", svc.constData(), "account",
                                                          account.constData(), "description", desc.constData(), nullptr);
    // The value is released before the check below, so a failure does not leak it.
    secret_value_unref(value);
    if (!ok) throw VemraError::io(S::refusedKey + e.text());
}

std::vector<Item> items()
{
    requireGroup();
    const QByteArray svc = utf8(service);
    ErrorHolder e;
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &e.error, "service",
                                               svc.constData(), nullptr);
    // Failure is read from e.error, not from the list, because finding nothing yields a null list
    // with no error.
    if (e.error) throw VemraError::io(S::unreadable + e.text());
    std::vector<Item> out;
    for (GList* l = found; l; l = l->next) {
        auto* item = SECRET_RETRIEVABLE(l->data);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        const auto* account = static_cast<const gchar*>(g_hash_table_lookup(attributes, "account"));
        if (account) {
            gchar* label = secret_retrievable_get_label(item);
            const guint64 created = secret_retrievable_get_created(item);
            Item i {QString::fromUtf8(account), label ? QString::fromUtf8(label) : QString(), std::nullopt};
            // A created time of 0 counts as unknown and leaves created empty.
            if (created > 0) i.created = QDateTime::fromSecsSinceEpoch(qint64(created), Qt::UTC);
            out.push_back(std::move(i));
            g_free(label);
        }
        g_hash_table_unref(attributes);
    }
    // Frees the list and drops the reference it held on each item.
    g_list_free_full(found, g_object_unref);
    return out;
}

std::optional<Bytes> identity(const QString& recipient)
{
    requireGroup();
    const QByteArray svc = utf8(service), account = utf8(recipient);
    ErrorHolder e;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &e.error, "service", svc.constData(),
                                                            "account", account.constData(), nullptr);
    // A read error throws, while a missing item returns nullopt, so callers can tell a missing key
    // from an unreadable keyring.
    if (e.error) throw VemraError::io(S::unreadable + e.text());
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // The bytes are copied out before the value is released, since data points into it.
    Bytes out(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
    secret_value_unref(value);
    return out;
}

void remove(const QString& recipient)
{
    requireGroup();
    const QByteArray svc = utf8(service), account = utf8(recipient);
    ErrorHolder e;
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", svc.constData(), "account", account.constData(),
                               nullptr);
    if (e.error) throw VemraError::io(S::notRemoved + e.text());
}

void authenticate(const QString& reason, const Environment& environment)
{
    QString program = environment.value(QStringLiteral("AGE_PLUGIN_SE_PROMPT"));
    if (program.isEmpty()) program = Bundle::executableFolder() + QStringLiteral("/vemra-confirm");
    // The program is looked up with an augmented environment but run with the caller's environment
    // as given.
    const auto found = Tool::find(program, Tool::augmentedEnvironment(environment));
    if (!found) throw VemraError::refused(S::noPrompt);
    const SubprocessResult r = Subprocess::run(*found, {reason}, environment);
    if (r.status == 0) return;
    // Any non-zero status other than 1 reads "not confirmed".
    throw VemraError::refused(r.status == 1 ? QStringLiteral("cancelled") : QStringLiteral("not confirmed"));
}

}  // namespace vemra::BackupKeychain
