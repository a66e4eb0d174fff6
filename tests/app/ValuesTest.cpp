/*
 * Tests the value types behind the app's lists and settings. It covers raw-value parsing and
 * labels of entry kinds, server secrets and filter kinds, the known folder groups, how an entry
 * name plus optional metadata becomes a title and detail, trash row ids, the strict settings
 * converters and the dry-run argument list. Most tests are tables, so a new case is one more row.
 */
#include "support/QtPrint.h"

#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "app/EntryFilterKind.h"
#include "app/EntryKind.h"
#include "app/EntryPresentation.h"
#include "app/FolderGroup.h"
#include "app/ServerSecret.h"
#include "app/SidebarItem.h"
#include "app/TrashRow.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace vemra;

namespace {

// Builds Metadata from inline key/value literals by calling set once per pair, in order, so table
// rows can spell out metadata directly.
Metadata meta(std::initializer_list<std::pair<const char*, const char*>> fields)
{
    Metadata m;
    for (const auto& [k, v] : fields) m.set(QString::fromUtf8(k), QString::fromUtf8(v));
    return m;
}

}  // namespace

TEST(EntryKinds, RawValuesLabelsAndSymbols)
{
    EXPECT_EQ(entryKind::fromRawValue("accessKey"), EntryKind::accessKey);
    // Raw values are case-sensitive: "Server" is not an EntryKind raw value, and "Database" fails
    // where "database" parses.
    EXPECT_EQ(entryKind::fromRawValue("Server"), std::nullopt);
    EXPECT_EQ(entryKind::label(EntryKind::note), "Secure note");
    EXPECT_EQ(entryKind::symbol(EntryKind::recovery), "lifepreserver");
    // The loop runs over allCases, so any kind added later must also agree that only recovery and
    // note are multiline.
    for (EntryKind k : entryKind::allCases)
        EXPECT_EQ(entryKind::isMultiline(k), k == EntryKind::recovery || k == EntryKind::note);
    EXPECT_EQ(serverSecret::label(ServerSecret::keyPassphrase), "SSH key passphrase");
    EXPECT_EQ(serverSecret::fromRawValue("database"), ServerSecret::database);
    EXPECT_EQ(serverSecret::fromRawValue("Database"), std::nullopt);
}

TEST(FolderGroups, KnownGroupsSymbolsAndKinds)
{
    // Exactly six known groups, and the first covers both the hosts and keys folders.
    ASSERT_EQ(FolderGroup::known().size(), 6u);
    EXPECT_EQ(FolderGroup::known()[0].folders, QStringList({"hosts", "keys"}));
    EXPECT_EQ(FolderGroup::symbolForFolder("keys"), "server.rack");
    // Symbol lookup is case-sensitive, so "Hosts" and the empty name both fall back to the plain
    // "folder" symbol.
    EXPECT_EQ(FolderGroup::symbolForFolder("Hosts"), "folder");
    EXPECT_EQ(FolderGroup::symbolForFolder(""), "folder");
    EXPECT_EQ(FolderGroup::known()[1].kind(), EntryKind::account);
    // A hand-built group holding only the hosts folder has no kind, while the second known group
    // maps to account.
    EXPECT_EQ((FolderGroup{"Servers", "server.rack", {"hosts"}}).kind(), std::nullopt);
    EXPECT_EQ(FolderGroup::forFolder("cloud"), (FolderGroup{"Cloud", "folder", {"cloud"}}));
    // An unknown folder gets a group of its own with the plain symbol and a title in which each
    // space-separated word is capitalised, but not the part after a hyphen: "my old-stuff" becomes
    // "My Old-stuff".
    EXPECT_EQ(FolderGroup::forFolder("my old-stuff").title, "My Old-stuff");
    EXPECT_EQ(FolderGroup::forFolder("cloud").kind(), std::nullopt);
    // Sidebar items compare by their group, so two different groups give unequal items and the
    // same group gives equal ones.
    EXPECT_NE(SidebarItem::forGroup(FolderGroup::known()[0]), SidebarItem::forGroup(FolderGroup::known()[1]));
    EXPECT_EQ(SidebarItem::forGroup(FolderGroup::known()[0]), SidebarItem::forGroup(FolderGroup::known()[0]));
}

TEST(EntryFilterKinds, ToldFromTheNameAlone)
{
    // Only the name decides. Under hosts a final "sudo" or "password" wins, so
    // "hosts/web1/db/password" is a login, not a database. A bare host, a capitalised "Hosts" and
    // an unknown top folder are all other.
    const std::pair<const char*, EntryFilterKind> cases[] = {
        {"hosts/web1/sudo", EntryFilterKind::sudo},          {"hosts/web1/password", EntryFilterKind::login},
        {"hosts/web1/db/main", EntryFilterKind::database},   {"hosts/web1/db/password", EntryFilterKind::login},
        {"hosts/web1", EntryFilterKind::other},              {"hosts", EntryFilterKind::other},
        {"keys/id_ed25519", EntryFilterKind::keyPassphrase}, {"accounts/mail", EntryFilterKind::account},
        {"access/aws/prod", EntryFilterKind::accessKey},     {"recovery/github", EntryFilterKind::recovery},
        {"notes/wifi", EntryFilterKind::note},               {"files/cert.p12", EntryFilterKind::file},
        {"Hosts/web1/sudo", EntryFilterKind::other},         {"misc", EntryFilterKind::other},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(entryFilterKind::of(EntryName(name)), kind) << name;
    EXPECT_EQ(entryFilterKind::label(EntryFilterKind::note), "Note");
    EXPECT_EQ(entryFilterKind::fromRawValue("keyPassphrase"), EntryFilterKind::keyPassphrase);
}

TEST(EntryPresentations, TitlesAndDetailsPerKind)
{
    struct Case {
        const char* name;
        std::optional<Metadata> metadata;
        QString title;
        std::optional<QString> detail;
    };
    // Hosts take the host part as title, with detail "user@host"; a present but empty username
    // still gives "@h". Keys prefer the last part of the keyfile path, ignoring a trailing slash,
    // over the host. Databases prefer the database field over the last name part. Access keys join
    // provider and key id with a middle dot only for three-part names. Notes turn hyphens into
    // spaces. Files use the filename field as title. Other names show their last part, with the
    // rest as detail.
    const Case cases[] = {
        {"hosts/web1/sudo", meta({{"username", "root"}, {"host", "web1.example"}}), "web1", "root@web1.example"},
        {"hosts/web1/sudo", meta({{"username", "root"}}), "web1", "root"},
        {"hosts/web1/sudo", std::nullopt, "web1", std::nullopt},
        {"hosts/web1/password", meta({{"username", ""}, {"host", "h"}}), "web1", "@h"},
        {"keys/id_ed25519", meta({{"keyfile", "~/.ssh/id_ed25519"}, {"host", "x"}}), "id_ed25519", "id_ed25519"},
        {"keys/deploy", meta({{"host", "git.example"}}), "deploy", "git.example"},
        {"keys/deploy", meta({{"keyfile", "/home/a/.ssh/keys/"}}), "deploy", "keys"},
        {"hosts/web1/db/main", meta({{"username", "app"}}), "web1", "app@main"},
        {"hosts/web1/db/main", meta({{"username", "app"}, {"database", "orders"}}), "web1", "app@orders"},
        {"accounts/mail", std::nullopt, "mail", std::nullopt},
        {"accounts/mail/alice", std::nullopt, "mail", "alice"},
        {"accounts/mail/alice", meta({{"username", "a@x"}}), "mail", "a@x"},
        {"access/aws/prod", meta({{"key_id", "AKIA1"}}), "prod", QString("aws  \u00B7  AKIA1")},
        {"access/aws", meta({{"key_id", "AKIA1"}}), "aws", "AKIA1"},
        {"recovery/github", std::nullopt, "github", std::nullopt},
        {"notes/wifi-at-home", std::nullopt, "wifi at home", std::nullopt},
        {"files/cert", meta({{"filename", "cert.p12"}}), "cert.p12", std::nullopt},
        {"misc", std::nullopt, "misc", std::nullopt},
        {"misc/a/b", std::nullopt, "b", "misc/a"},
    };
    for (const Case& c : cases) {
        const EntryPresentation p = EntryPresentation::make(EntryName(c.name), c.metadata);
        EXPECT_EQ(p.title, c.title) << c.name;
        EXPECT_EQ(p.detail, c.detail) << c.name;
    }
}

TEST(EntryPresentations, Subtitle)
{
    const auto sudo = EntryPresentation::make(EntryName("hosts/web1/sudo"), meta({{"username", "root"}}));
    // A subtitle is the kind's label, a spaced middle dot, then the given text if non-empty or
    // else the detail. "prod box" replaces "root", and an empty string falls back to "root".
    EXPECT_EQ(sudo.subtitle(std::nullopt), QString("Sudo password  \u00B7  root"));
    EXPECT_EQ(sudo.subtitle(QString("prod box")), QString("Sudo password  \u00B7  prod box"));
    EXPECT_EQ(sudo.subtitle(QString("")), QString("Sudo password  \u00B7  root"));
    const auto note = EntryPresentation::make(EntryName("notes/x"), std::nullopt);
    // A note has no detail, so an empty override leaves just the label with no separator.
    EXPECT_EQ(note.subtitle(QString()), "Note");
    // A present but empty key file would leave a bare separator.
    const auto key = EntryPresentation::make(EntryName("keys/k"), meta({{"keyfile", ""}}));
    EXPECT_EQ(key.subtitle(std::nullopt), "SSH key passphrase");
}

TEST(TrashRows, IdsKeepTheSecondsAsTheShortestDouble)
{
    // Whole seconds still print with ".0", giving the shortest text that reads back as the same
    // double.
    EXPECT_EQ(TrashRow::secondsText(1765000000.0), "1765000000.0");
    EXPECT_EQ(TrashRow::secondsText(1765000000.5), "1765000000.5");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC);
    const TrashRow a = TrashRow::make(EntryName("notes/x"), at);
    const TrashRow b = TrashRow::make(EntryName("notes/x"), at.addSecs(1));
    // An id is the seconds text, a "|" and the entry name, so trashing the same name one second
    // later gives a distinct id.
    EXPECT_EQ(a.id, "1765000000.0|notes/x");
    EXPECT_NE(a.id, b.id);
}

TEST(AppSettingsForms, OnlyOurOwnFormsCount)
{
    // Only a real bool or the exact lowercase texts count. "True", "yes", "1", the empty text and
    // the integer 1 all give nullopt rather than a guess.
    EXPECT_EQ(AppSettings::toBool(QVariant(true)), true);
    EXPECT_EQ(AppSettings::toBool(QVariant(QString("false"))), false);
    for (const char* text : {"yes", "1", "True", ""}) EXPECT_EQ(AppSettings::toBool(QVariant(QString(text))), std::nullopt) << text;
    EXPECT_EQ(AppSettings::toBool(QVariant(1)), std::nullopt);
    EXPECT_EQ(AppSettings::toInt(QVariant(45)), 45);
    EXPECT_EQ(AppSettings::toInt(QVariant(QString("45"))), 45);
    // A text converts only if it is bare digits within int range. "99999999999" is beyond 32 bits,
    // and a leading space, a decimal point, letters or an empty text all fail; so does a bool.
    for (const char* text : {"4.5", " 45", "abc", "", "99999999999"})
        EXPECT_EQ(AppSettings::toInt(QVariant(QString(text))), std::nullopt) << text;
    EXPECT_EQ(AppSettings::toInt(QVariant(true)), std::nullopt);
    // A stored date must be ISO 8601; the trailing Z makes it a UTC time.
    EXPECT_EQ(AppSettings::toDate(QVariant(QString("2026-12-06T12:47:54Z"))),
              QDateTime(QDate(2026, 12, 6), QTime(12, 47, 54), Qt::UTC));
    EXPECT_EQ(AppSettings::toDate(QVariant(QString("yesterday"))), std::nullopt);
}

TEST(DryRunLaunches, Arguments)
{
    // "--dry-run" always comes first and "--restore" follows when the first flag is set.
    // "--trusted" appears only when both flags are set, so the second flag alone changes nothing.
    EXPECT_EQ(AppModel::dryRunArguments(false, false), QStringList({"--dry-run"}));
    EXPECT_EQ(AppModel::dryRunArguments(false, true), QStringList({"--dry-run"}));
    EXPECT_EQ(AppModel::dryRunArguments(true, false), QStringList({"--dry-run", "--restore"}));
    EXPECT_EQ(AppModel::dryRunArguments(true, true), QStringList({"--dry-run", "--restore", "--trusted"}));
}
