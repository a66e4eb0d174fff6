// Hand-made entries in the store's folder of unfinished changes: whatever
// they hold, a listing returns promptly, changes nothing but entry files,
// and sets them aside, naming each once.
#include "core/Store.h"
#include "core/StoreOperation.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;
using vemra::test::TempDir;
using vemra::test::TestVault;
using vemra::test::writeFile;

namespace {

// One change folder name serves every case; each case's cleanup removes it before the next case
// plants it again.
const QString change = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
// A trash subfolder name for the cases that plant into the trash or move out of it.
const QString stamp = QStringLiteral("20261206-124754");

// lstat does not follow a final symbolic link, so a link counts as present even when its target is
// missing.
bool lexists(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toUtf8().constData(), &st) == 0;
}

// Each test gets a fresh vault, a store opened on it and a folder outside it that planted links
// point into, so a write that escapes the store shows up in everythingElse.
class PendingChangesTest : public ::testing::Test {
protected:
    TestVault vault;
    // Members initialise in declaration order, so vault exists before the store is taken from it.
    Store store = vault.store();
    TempDir outside;

    QString inStore(const QString& relative) const { return vault.paths().store() + u'/' + relative; }
    QString pending(const QString& relative = {}) const
    {
        // With no argument this is the folder of changes itself, which some cases replace with a
        // pipe or a link.
        return inStore(StoreOperation::folderName + (relative.isEmpty() ? QString() : u'/' + relative));
    }
    // A committed change whose record holds `steps`, killed before it ran.
    void record(const QByteArray& steps)
    {
        ASSERT_TRUE(QDir().mkpath(pending(change)));
        // The steps are spliced in as raw bytes, so a record that does not decode reaches the
        // store exactly as planted.
        writeFile(pending(change + "/operation.json"),
                  R"({"operation":"write","names":["a"],"result":"","steps":)" + steps + "}");
    }
    void link(const QString& target, const QString& path)
    {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), path.toUtf8().constData()), 0) << path.toStdString();
    }

    // The listing of the app's refresh; a listing that hangs ends the whole
    // run, since its thread cannot be stopped.
    Store::Problems listPromptly()
    {
        // The listing runs on its own thread so that one blocking on a pipe or on /dev/zero can be
        // caught by a timeout.
        auto listing = std::async(std::launch::async, [this] {
            Store::Problems problems;
            store.allMetadata(&problems);
            return problems;
        });
        if (listing.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            std::fprintf(stderr, "the listing hangs\n");
            // _Exit ends the process without running destructors; the future of a std::async call
            // would otherwise wait in its destructor for the hung thread.
            std::_Exit(1);
        }
        return listing.get();
    }

    // Every file of the vault and of the folder outside it, but for the
    // folders of changes and of what was set aside.
    QMap<QString, QByteArray> everythingElse() const
    {
        QMap<QString, QByteArray> files = test::snapshot(vault.root());
        // The store folder's own date changes with the folders below.
        files.remove("/store");
        files.removeIf([](const auto& file) {
            return file.key().startsWith("/store/" + StoreOperation::folderName) ||
                   file.key().startsWith("/store/" + StoreOperation::setAsideName);
        });
        // The outside prefix keeps the other folder's keys apart from the vault's.
        for (const auto& [path, data] : test::snapshot(outside.path()).asKeyValueRange()) files.insert("outside" + path, data);
        return files;
    }
};

}  // namespace

TEST_F(PendingChangesTest, WhatNoChangeCouldHoldIsSetAsideAndNamedOnce)
{
    // An entry and a saved index are in place, so a step that deletes or replaces either would
    // show in everythingElse.
    store.write(EntryName("a"), Secret::fromString("s"), Metadata{});
    store.allMetadata();  // the index, saved
    // Files outside the vault that planted links point at; they must keep their bytes.
    writeFile(outside.file("kept.age"), "not to be touched");
    ASSERT_TRUE(QDir().mkpath(outside.file("folder")));
    writeFile(outside.file("folder/x.age"), "not to be touched");

    // An ASSERT inside a lambda returns only from the lambda, so a failed mkfifo records a failure
    // without leaving the test.
    const auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(path.toUtf8().constData(), 0600), 0); };
    struct Case {
        const char* what;
        std::function<void()> plant;
        QString setAside;
    };
    // Each case plants one thing and names what should end up set aside: the change folder, the
    // folder of changes itself when that is a pipe, or the stray file's own name.
    const Case cases[] = {
        {"a pipe in place of a change", [&] { QDir().mkpath(pending()), fifo(pending(change)); }, change},
        {"a pipe in place of its record",
         [&] { QDir().mkpath(pending(change)), fifo(pending(change + "/operation.json")); }, change},
        {"a record linked to /dev/zero",
         [&] { QDir().mkpath(pending(change)), link("/dev/zero", pending(change + "/operation.json")); }, change},
        {"a change linked to /dev/zero", [&] { QDir().mkpath(pending()), link("/dev/zero", pending(change)); }, change},
        {"a pipe in place of the folder of changes", [&] { fifo(pending()); }, StoreOperation::folderName},
        {"a stray file", [&] { QDir().mkpath(pending()), writeFile(pending("notes.txt"), "x"); }, "notes.txt"},
        {"a record larger than any change writes",
         [&] { record("[" + QByteArray(StoreOperation::maxRecordSize, ' ') + "]"); }, change},
        {"a record that does not decode", [&] { record("[[\"delete\""); }, change},
        {"a record deleting the recipients file", [&] { record(R"([["delete","",".age-recipients"]])"); }, change},
        {"a record deleting the index", [&] { record(R"([["delete","",".index.meta.age"]])"); }, change},
        {"a record deleting outside the store", [&] { record(R"([["delete","","../identities"]])"); }, change},
        {"a record placing the recipients file",
         [&] {
             record(R"([["place","secret.age",".age-recipients"]])");
             writeFile(pending(change + "/secret.age"), "age-recipient");
         },
         change},
        {"a record placing a link as an entry",
         [&] {
             record(R"([["place","secret.age","planted.age"]])");
             link(outside.file("kept.age"), pending(change + "/secret.age"));
         },
         change},
        {"a record deleting through a linked folder",
         [&] {
             link(outside.file("folder"), inStore("via"));
             record(R"([["delete","","via/x.age"]])");
         },
         change},
        {"a record moving a link out of the trash",
         [&] {
             QDir().mkpath(inStore(".trash/" + stamp));
             link(outside.file("kept.age"), inStore(".trash/" + stamp + "/t.age"));
             record(QByteArray(R"([["move",".trash/)") + stamp.toUtf8() + R"(/t.age","t.age"]])");
         },
         change},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        // Taken after planting, so only what the listing does is compared.
        const auto before = everythingElse();
        // A call that is no refresh sets it aside quietly; the next refresh names it.
        store.list();
        EXPECT_EQ(listPromptly().setAside, QStringList{c.setAside});
        // A second refresh names nothing, so each item is named once.
        EXPECT_EQ(listPromptly().setAside, QStringList());
        // No step of the planted record ran: every file outside the two folders keeps its bytes.
        EXPECT_EQ(everythingElse(), before);
        EXPECT_FALSE(lexists(pending(c.setAside)));
        EXPECT_TRUE(lexists(inStore(StoreOperation::setAsideName + "/reported/" + c.setAside)));

        // Cases share one vault, so everything a case planted is removed before the next; removing
        // via deletes the link, not the folder it leads to, and does nothing when no case made it.
        std::filesystem::remove_all(inStore(StoreOperation::setAsideName).toStdString());
        std::filesystem::remove_all(pending().toStdString());
        std::filesystem::remove(inStore("via").toStdString());
        std::filesystem::remove_all(inStore(".trash").toStdString());
    }
}

// What a change of this program writes is finished, from the trash too.
TEST_F(PendingChangesTest, ARecordOfEntryFilesIsFinished)
{
    store.write(EntryName("f/b"), Secret::fromString("s"), Metadata{});
    // Moves an entry and its metadata file into a trash subfolder, then prunes the emptied folder
    // f.
    record(QByteArray(R"([["move","f/b.age",".trash/)") + stamp.toUtf8() + R"(/f/b.age"],["move","f/b.meta.age",".trash/)" +
           stamp.toUtf8() + R"(/f/b.meta.age"],["prune","","f"]])");
    // Steps of this kind are run rather than set aside, so the entry is gone and its file sits in
    // the trash.
    EXPECT_EQ(listPromptly().setAside, QStringList());
    EXPECT_EQ(store.list(), std::vector<EntryName>());
    EXPECT_TRUE(QFile::exists(inStore(".trash/" + stamp + "/f/b.age")));
    // A finished change leaves no folder of changes behind.
    EXPECT_FALSE(lexists(pending()));

    // Moves only the entry file back out of the trash and prunes the trash subfolder.
    record(QByteArray(R"([["move",".trash/)") + stamp.toUtf8() + R"(/f/b.age","f/b.age"],["prune","",".trash/)" +
           stamp.toUtf8() + "\"]]");
    EXPECT_EQ(listPromptly().setAside, QStringList());
    EXPECT_EQ(store.list(), std::vector<EntryName>{EntryName("f/b")});
}
