#include "support/QtPrint.h"

#include "ModelFixture.h"

#include <QFileInfo>

using namespace vemra;
using namespace vemra::test;

class Changes : public ModelFixture {
protected:
    void SetUp() override
    {
        put("notes/wifi", "hunter2");
        start();
    }

    QString secretOnDisk(const QString& name) const
    {
        return vault.decrypt(vault.paths().store() + "/" + name + ".age");
    }
    Metadata metadataOnDisk(const QString& name) const
    {
        return Metadata::parsing(vault.decrypt(vault.paths().store() + "/" + name + ".meta.age"));
    }
};

TEST_F(Changes, CreateWritesOnceAndSelectsTheNewEntry)
{
    AppModel& m = *model;
    m.setSidebar(SidebarItem::trash());
    m.setCreating(true);
    EXPECT_TRUE(awaitCreate("hosts/web1/sudo", "s3cret\n",
                            {{"Host", "web1.example"}, {"username", " \t "}, {"description", "  main box  "}}));
    EXPECT_FALSE(m.creating());
    EXPECT_EQ(m.sidebar(), SidebarItem::all());
    EXPECT_EQ(m.selection(), EntryName("hosts/web1/sudo"));
    EXPECT_TRUE(m.entries().contains(EntryName("hosts/web1/sudo")));
    EXPECT_EQ(secretOnDisk("hosts/web1/sudo"), "s3cret\n");
    const Metadata stored = metadataOnDisk("hosts/web1/sudo");
    EXPECT_EQ(stored["host"], "web1.example");
    EXPECT_EQ(stored["username"], std::nullopt);
    EXPECT_EQ(stored["description"], "main box");
    EXPECT_EQ(stored["created"], "2026-12-06T12:47:54Z");
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"insert", "hosts/web1/sudo", "", "app"}}));
    EXPECT_FALSE(m.toast());

    // Onto an existing name: refused, nothing written, the form stays open.
    m.setCreating(true);
    const auto before = vault.snapshot();
    EXPECT_FALSE(awaitCreate("notes/wifi", "other", {}));
    EXPECT_EQ(toastText(), "entry notes/wifi already exists.");
    EXPECT_TRUE(m.toast()->isError);
    EXPECT_TRUE(m.creating());
    EXPECT_EQ(secretOnDisk("notes/wifi"), "hunter2");
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_EQ(auditLines().size(), 1u);
}

TEST_F(Changes, InvalidNamesGetTheirExactError)
{
    AppModel& m = *model;
    const auto before = vault.snapshot();
    for (const QString& name : {QString("../escape"), QString("a//b"), QString("")}) {
        QString expected;
        try {
            EntryName{name};
        } catch (const VemraError& e) {
            expected = e.description();
        }
        ASSERT_FALSE(expected.isEmpty()) << name.toStdString();
        EXPECT_FALSE(awaitCreate(name, "x", {}));
        EXPECT_EQ(toastText(), expected);
        await([&](auto done) { m.rename(EntryName("notes/wifi"), name, done); });
        EXPECT_EQ(toastText(), expected);
    }
    // A field name the metadata file cannot hold.
    EXPECT_FALSE(awaitCreate("notes/new", "x", {{"a:b", "v"}}));
    EXPECT_EQ(toastText(), "field name \"a:b\" contains \":\"");
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_TRUE(auditLines().empty());
}

TEST_F(Changes, RenameMovesTheEntryAndFollowsIt)
{
    AppModel& m = *model;
    await([&](auto done) { m.reveal(EntryName("notes/wifi"), done); });
    await([&](auto done) { m.rename(EntryName("notes/wifi"), "notes/wifi", done); });
    EXPECT_EQ(auditLines().size(), 1u);
    await([&](auto done) { m.rename(EntryName("notes/wifi"), "notes/home-wifi", done); });
    EXPECT_EQ(auditLines().back(), AuditLine("mv", "notes/wifi", "notes/home-wifi", "app"));
    EXPECT_EQ(m.selection(), EntryName("notes/home-wifi"));
    EXPECT_TRUE(m.revealed().isEmpty());
    EXPECT_EQ(names(m.entries()), QStringList({"notes/home-wifi"}));
    EXPECT_EQ(secretOnDisk("notes/home-wifi"), "hunter2");
    EXPECT_FALSE(QFileInfo::exists(vault.paths().store() + "/notes/wifi.age"));
}

TEST_F(Changes, SaveSecretHidesTheRevealAndQuietUpdateKeepsIt)
{
    AppModel& m = *model;
    const EntryName wifi("notes/wifi");
    await([&](auto done) { m.reveal(wifi, done); });
    await([&](auto done) { m.saveSecret(wifi, "new-pass", done); });
    EXPECT_FALSE(m.revealed().contains(wifi));
    EXPECT_EQ(toastText(), "Saved notes/wifi");
    EXPECT_FALSE(m.toast()->isError);
    EXPECT_EQ(secretOnDisk("notes/wifi"), "new-pass");

    await([&](auto done) { m.reveal(wifi, done); });
    const QDateTime until = m.revealed().value(wifi).until;
    await([&](auto done) { m.updateSecretQuietly(wifi, "[used] new-pass", done); });
    EXPECT_EQ(m.revealed().value(wifi).text(), "[used] new-pass");
    EXPECT_EQ(m.revealed().value(wifi).until, until);

    Metadata meta;
    meta.set("url", "https://router.local");
    await([&](auto done) { m.saveMetadata(wifi, meta, done); });
    EXPECT_EQ(m.metadata().value(wifi)["url"], "https://router.local");
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"reveal", "notes/wifi", "", "app"},
                                                    {"edit", "notes/wifi", "", "app"},
                                                    {"reveal", "notes/wifi", "", "app"},
                                                    {"edit", "notes/wifi", "", "app recovery toggle"},
                                                    {"meta", "notes/wifi", "", "app"}}));
}

TEST_F(Changes, HideAndAMetadataKeyTheFileCannotHold)
{
    AppModel& m = *model;
    const EntryName wifi("notes/wifi");
    await([&](auto done) { m.reveal(wifi, done); });
    m.hide(wifi);
    EXPECT_FALSE(m.revealed().contains(wifi));
    scheduler->advance(m.revealSeconds());  // the pending hide finds nothing to do
    EXPECT_FALSE(m.revealed().contains(wifi));

    const auto before = vault.snapshot();
    for (const char* key : {"a:b", "@ x", "two\nlines"}) {
        Metadata meta;
        meta.fields.push_back({"ok", "1"});
        meta.fields.push_back({key, "2"});
        await([&](auto done) { m.saveMetadata(wifi, meta, done); });
        EXPECT_TRUE(m.toast() && m.toast()->isError) << key;
    }
    EXPECT_EQ(toastText(), "field name \"two\\x0alines\" contains a line break");
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"reveal", "notes/wifi", "", "app"}}));
}

TEST_F(Changes, TrashWithUndoRestoreAndEmptyTrash)
{
    AppModel& m = *model;
    const EntryName wifi("notes/wifi");
    ASSERT_EQ(m.selection(), wifi);
    await([&](auto done) { m.trash(wifi, done); });
    EXPECT_EQ(toastText(), "Moved notes/wifi to the trash");
    ASSERT_TRUE(m.toast()->action);
    EXPECT_EQ(m.toast()->action->title, "Undo");
    EXPECT_EQ(m.selection(), std::nullopt);
    EXPECT_TRUE(m.entries().isEmpty());
    ASSERT_EQ(m.trashRows().size(), 1);
    EXPECT_EQ(m.trashRows()[0].name, wifi);
    EXPECT_FALSE(QFileInfo::exists(vault.paths().store() + "/notes/wifi.age"));

    QSignalSpy toasts(&m, &AppModel::toastChanged);
    m.toast()->action->run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Restored notes/wifi"; }, 60000));
    EXPECT_EQ(names(m.entries()), QStringList({"notes/wifi"}));
    EXPECT_TRUE(m.trashRows().isEmpty());
    EXPECT_EQ(secretOnDisk("notes/wifi"), "hunter2");

    await([&](auto done) { m.emptyTrash(done); });
    EXPECT_EQ(toastText(), "Nothing in the trash is older than 30 days");
    await([&](auto done) { m.trash(wifi, done); });
    scheduler->advance(31 * 86400);
    await([&](auto done) { m.emptyTrash(done); });
    EXPECT_EQ(toastText(), "Removed 1 trash folder(s)");
    EXPECT_TRUE(m.trashRows().isEmpty());
    scheduler->advance(6);
    EXPECT_FALSE(m.toast());

    await([&](auto done) { m.restore(wifi, done); });
    EXPECT_EQ(toastText(), "notes/wifi in the trash not found");
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"rm", "notes/wifi", "", "app trashed"},
                                                    {"restore", "notes/wifi", "", "app"},
                                                    {"rm", "notes/wifi", "", "app trashed"}}));
}

// What the reader refuses is not written over: nothing of it was read.
TEST_F(Changes, SavePolicyWritesNothingOverAFileTheReaderRefuses)
{
    AppModel& m = *model;
    const QString file = vault.paths().policy();
    const std::vector<PolicyRule> rules = Policy::parsing("deny hosts/**\n").rules;
    EXPECT_EQ(m.savePolicy(rules), std::nullopt);
    EXPECT_EQ(m.policy().rules, rules);
    EXPECT_EQ(Policy::load(file).rules, rules);
    QFile::remove(file);
    QDir().mkpath(file);  // a folder where the file goes
    EXPECT_EQ(m.savePolicy(rules), "the rules file " + file + " is a folder");
    EXPECT_TRUE(QFileInfo(file).isDir());
    // The model holds what agents meet.
    EXPECT_TRUE(m.policy().rules.empty());
    EXPECT_TRUE(m.policy().fileRefused);
    ASSERT_TRUE(m.toast());
    EXPECT_TRUE(m.toast()->isError);
    EXPECT_EQ(m.toast()->text, "the rules file " + file + " is a folder");
}
