/*
 * Checks how Resolver picks a vault entry for a sudo password, a key passphrase or a site
 * password. It first tries conventional entry names, then searches the metadata of stored entries.
 * A fixture writes entries into a test vault store. The secret of each entry is the same, so only
 * names and metadata affect the result.
 */
#include "core/Resolver.h"
#include "support/QtPrint.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

using namespace vemra;

namespace {

class ResolverTest : public ::testing::Test {
protected:
    test::TestVault vault;
    Store store = vault.store();

    // Each field becomes one metadata key and value on the new entry.
    void add(const QString& name, std::initializer_list<std::pair<QString, QString>> fields = {})
    {
        Metadata m;
        for (const auto& [k, v] : fields) m.set(k, v);
        store.write(EntryName(name), Secret::fromString("s"), m);
    }

    // An absent result reads as "none", so expectations can compare plain strings.
    static QString nameOf(const std::optional<EntryName>& name) { return name ? name->value() : QStringLiteral("none"); }
};

// Only alias and hostname are set. The three remaining fields stay empty.
SSHTarget target(const QString& alias, const QString& hostname) { return SSHTarget {alias, hostname, {}, {}, {}}; }

}  // namespace

// With only the hostname's entry present it is found. Once an entry for the alias exists it wins,
// and a "user@" part in the alias is ignored.
TEST_F(ResolverTest, SudoEntryPrefersConventionalNames)
{
    add("hosts/srv-a/sudo");
    EXPECT_EQ(nameOf(Resolver::sudoEntry(target("web1", "srv-a"), store)), "hosts/srv-a/sudo");
    add("hosts/web1/sudo");
    EXPECT_EQ(nameOf(Resolver::sudoEntry(target("web1", "srv-a"), store)), "hosts/web1/sudo");
    EXPECT_EQ(nameOf(Resolver::sudoEntry(target("admin@web1", "elsewhere"), store)), "hosts/web1/sudo");
}

// A search match needs "hosts" as the first folder, "sudo" as the last part and a host field equal
// to the hostname.
TEST_F(ResolverTest, SudoEntrySearchWantsHostsFolderAndHost)
{
    add("hosts/b/sudo", {{"host", "db.example"}});
    add("hosts/a/sudo", {{"host", "db.example"}});
    add("servers/x/sudo", {{"host", "other.example"}});
    add("hosts/c/password", {{"host", "other.example"}});
    // Both hosts entries match, and "hosts/a/sudo" is chosen although "hosts/b/sudo" was written
    // first.
    EXPECT_EQ(nameOf(Resolver::sudoEntry(target("db", "db.example"), store)), "hosts/a/sudo");
    EXPECT_EQ(nameOf(Resolver::sudoEntry(target("o", "other.example"), store)), "none");
    // An alias that is no valid name is skipped, not an error.
    EXPECT_EQ(nameOf(Resolver::sudoEntry(target("bad!alias", "db.example"), store)), "hosts/a/sudo");
}

// The entry named after the key file without its extension is preferred over the one with the full
// file name. Only when neither exists is a keyfile metadata field compared.
TEST_F(ResolverTest, KeyPassphraseByNameThenByKeyFile)
{
    test::TempDir home;
    const QString key = home.file("deploy.pem");
    add("keys/deploy.pem/passphrase");
    EXPECT_EQ(nameOf(Resolver::keyPassphraseEntry(key, store)), "keys/deploy.pem/passphrase");
    add("keys/deploy/passphrase");
    EXPECT_EQ(nameOf(Resolver::keyPassphraseEntry(key, store)), "keys/deploy/passphrase");

    // The stored path and the one looked up differ only in "..", "." and doubled slashes, yet both
    // lead to the same file in home, so they match.
    add("misc/ci key", {{"keyfile", home.path() + "/sub/../id_ci"}});
    EXPECT_EQ(nameOf(Resolver::keyPassphraseEntry(home.path() + "//./id_ci", store)), "misc/ci key");
    EXPECT_EQ(nameOf(Resolver::keyPassphraseEntry(home.file("id_other"), store)), "none");
}

// The accounts/HOST/USER name is tried only when a user is given. Otherwise the search compares
// url fields by their host, and the username field with the user.
TEST_F(ResolverTest, PasswordEntryRules)
{
    add("accounts/shop.example/ann");
    EXPECT_EQ(nameOf(Resolver::passwordEntry(QString("ann"), "shop.example", store)), "accounts/shop.example/ann");
    EXPECT_EQ(nameOf(Resolver::passwordEntry(std::nullopt, "shop.example", store)), "none");

    add("web/login/password", {{"url", "https://Git.Example.com/login"}});
    add("web/bob/password", {{"url", "https://git.example.com"}, {"username", "bob"}});
    add("web/other/password", {{"url", "https://hub.com"}});
    add("web/plain/password", {{"url", "intranet.local/wiki"}});
    add("web/hosted/note", {{"host", "git.example.com"}});
    struct Case {
        std::optional<QString> user;
        QString host, expected;
    } cases[] = {
        {std::nullopt, "git.example.com", "web/bob/password"},
        {QString("bob"), "git.example.com", "web/bob/password"},
        {QString("carol"), "git.example.com", "none"},
        // The url's host is compared whole, never as a substring.
        {std::nullopt, "example.com", "none"},
        {std::nullopt, "hub.com", "web/other/password"},
        {std::nullopt, "intranet.local", "web/plain/password"},
    };
    for (const auto& c : cases) EXPECT_EQ(nameOf(Resolver::passwordEntry(c.user, c.host, store)), c.expected) << c.host.toStdString();
    // A hosts/HOST/password entry, once present, takes precedence over the url search.
    add("hosts/git.example.com/password");
    EXPECT_EQ(nameOf(Resolver::passwordEntry(std::nullopt, "git.example.com", store)), "hosts/git.example.com/password");
}
