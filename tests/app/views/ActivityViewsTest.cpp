/*
 * Drives the activity views of the main window. The audit list and detail are tested on audit logs
 * written straight to the vault, and the trash list and detail on trashed entries and on files
 * sealed by the real quarantine. Each test opens the window, picks a sidebar item and checks
 * widget state after settle. It waits with qWaitFor wherever the model finishes work
 * asynchronously. A plain table test also covers how paths under the home folder are shortened.
 */
#include "support/QtPrint.h"

#include "ActivityFixture.h"
#include "app/views/SelectableList.h"
#include "app/views/activity/AuditDetailView.h"
#include "app/views/activity/AuditListView.h"
#include "app/views/activity/CallerBadge.h"
#include "app/views/activity/TrashDetailView.h"
#include "app/views/activity/TrashListView.h"
#include "core/Age.h"
#include "core/Audit.h"
#include "core/scan/results/Quarantine.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <sys/stat.h>

namespace vemra::test {
namespace {

using Filter = views::AuditListView::Filter;

// The value of a detail line.
QString detailValue(QWidget* page, const QString& label)
{
    for (QWidget* row : page->findChildren<QWidget*>())
        if (row->accessibleName() == label)
            if (auto* value = row->findChild<QLabel*>("value")) return value->text();
    return QStringLiteral("<none>");
}

class AuditViews : public ActivityFixture {
protected:
    // Writes to the vault's own audit log path, so the model reads these lines as real activity.
    void writeLog(const QByteArray& lines) { writeFile(vault.paths().auditLog(), lines); }
    views::AuditListView& list() const { return *window->split()->auditList(); }
    views::AuditDetailView& detail() const { return *window->split()->auditDetail(); }
};

TEST_F(AuditViews, FiltersBadgesDashesAndASelectionThatIsAPosition)
{
    // Fields are tab-separated. The detail checks below show the caller second and the entry,
    // command and result as the last three fields.
    writeLog("2026-03-01T10:00:00Z\thuman\treveal\thosts/web1/sudo\t\tapp\n"
             "2026-03-01T10:05:00Z\tpipe\tread\tkeys/deploy\t\tok\n"
             "2026-03-01T10:10:00+01:00\tclaude <b>\tread\taccounts/github\tgit push\tallowed\n"
             "yesterday noon\tHuman\tlist\t\t\t\n");
    open();
    model->setSidebar(SidebarItem::audit());
    settle();
    ASSERT_TRUE(list().isVisible());
    ASSERT_EQ(model->auditRecords().size(), 4);

    // Newest first; only exactly "human" is a human.
    const std::pair<Filter, QStringList> filters[] = {
        {Filter::all, {"0", "1", "2", "3"}}, {Filter::agents, {"0", "1", "2"}}, {Filter::humans, {"3"}}};
    for (const auto& [filter, keys] : filters) {
        list().setFilter(filter);
        EXPECT_EQ(list().list()->items(), keys) << int(filter);
    }
    EXPECT_FALSE(views::CallerBadge::isHuman("Human"));

    // No selection: the empty state.
    EXPECT_EQ(detail().page()->objectName(), "auditEmpty");

    // Select the third record under All, then hide it with the filter: the detail keeps it.
    list().setFilter(Filter::all);
    // Clicking at the centre of row 2's rectangle selects through the view, as a user would.
    QTest::mouseClick(list().list()->viewport(), Qt::LeftButton, {},
                      list().list()->visualRect(list().list()->model()->index(2, 0)).center());
    settle();
    EXPECT_EQ(model->auditSelection(), 2);
    list().setFilter(Filter::humans);
    settle();
    // The selected key stays set though its row is now filtered out, and the detail keeps showing
    // that record.
    EXPECT_FALSE(list().list()->items().contains(*list().list()->selectedKey()));
    EXPECT_EQ(detailValue(detail().page(), "Caller"), "pipe");
    EXPECT_EQ(detailValue(detail().page(), "Command"), "\u2014");
    EXPECT_EQ(detailValue(detail().page(), "Result"), "ok");

    // Caller names and texts are plain text, and the footer names the real log.
    model->setAuditSelection(1);
    settle();
    EXPECT_EQ(detailValue(detail().page(), "Caller"), "claude <b>");
    // The first value label is the caller's; being plain text, "<b>" shows literally instead of as
    // markup.
    EXPECT_EQ(detail().page()->findChild<QLabel*>("value")->textFormat(), Qt::PlainText);
    EXPECT_EQ(detailValue(detail().page(), "Command"), "git push");
    QLabel* footer = nullptr;
    for (QLabel* label : detail().page()->findChildren<QLabel*>())
        if (label->accessibleName() == "auditFooter") footer = label;
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->text(), "Values are never logged. The log is " + vault.paths().auditLog() + ".");

    // A time that is not strict ISO 8601 shows as stored; empty fields show dashes, an empty result nothing.
    model->setAuditSelection(0);
    settle();
    EXPECT_EQ(detailValue(detail().page(), "Time"), "yesterday noon");
    EXPECT_EQ(detailValue(detail().page(), "Entry"), "\u2014");
    EXPECT_EQ(detailValue(detail().page(), "Command"), "\u2014");
    EXPECT_EQ(detailValue(detail().page(), "Result"), "");

    // A reload keeps the position: a newer record pushes the old one down.
    model->setAuditSelection(2);
    // The copy appends a new newest record. After refresh there are five and the old ones shift up
    // by one, so position 2 now holds the claude record. Under Humans the old human record moves
    // from "3" to "4".
    await([&](auto done) { model->copy(EntryName("notes/plan"), done); });
    await([&](auto done) { model->refresh(done); });
    ASSERT_EQ(model->auditRecords().size(), 5);
    settle();
    EXPECT_EQ(model->auditSelection(), 2);
    EXPECT_EQ(detailValue(detail().page(), "Caller"), "claude <b>");
    EXPECT_EQ(list().list()->items(), QStringList({"0", "4"}));
    // A position past the end shows the empty state.
    model->setAuditSelection(9);
    settle();
    EXPECT_EQ(detail().page()->objectName(), "auditEmpty");

    // Back to All with the second record selected, for the screenshot.
    list().setFilter(Filter::all);
    model->setAuditSelection(1);
    screenshots("audit", window.get());
}

TEST_F(AuditViews, AnEmptyOrUnreadableLogShowsNoActivity)
{
    open();
    model->setSidebar(SidebarItem::audit());
    settle();
    EXPECT_TRUE(list().emptyText()->isVisible());
    EXPECT_EQ(list().emptyText()->text(), "No activity yet");

    // Bytes that are not a valid record parse to nothing, so the empty state stays after refresh.
    writeLog("\xff\xfe not a record\n");
    await([&](auto done) { model->refresh(done); });
    settle();
    EXPECT_TRUE(list().emptyText()->isVisible());
}

// Others append to the log too: their lines show when the view is shown again
// or its window is activated again; this program's own lines show at once.
TEST_F(AuditViews, FollowsTheLogAsItGrows)
{
    open();
    model->setSidebar(SidebarItem::audit());
    settle();
    // Another Audit on the same paths appends lines outside the model, as a separate process
    // would.
    const Audit others(vault.paths());
    // A second window to take activation away, so the main window can be activated again.
    QWidget elsewhere;
    const struct {
        const char* grown;
        QString entry;
        std::function<void()> grow;
        std::function<void()> look;
    } cases[] = {
        {"a read by the command-line tool, then the view shown again", "keys/deploy",
         [&] { others.record(Caller::pipe(), "read", "keys/deploy", {}, "ok"); },
         [&] {
             // Leaving for the trash and coming back shows the audit view again, which makes it
             // reload the log.
             model->setSidebar(SidebarItem::trash());
             settle();
             model->setSidebar(SidebarItem::audit());
         }},
        {"an agent refused, then the window activated again", "accounts/github",
         [&] { others.record(Caller::agent("builder"), "read", "accounts/github", {}, "refused by rule"); },
         [&] {
             elsewhere.show();
             elsewhere.activateWindow();
             // Activation goes through the window system, so the test waits for each switch to
             // finish before the next.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere, 60000));
             window->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
         }},
        {"a copy in this program", "notes/plan", [&] { await([&](auto done) { model->copy(EntryName("notes/plan"), done); }); },
         [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grown);
        c.grow();
        c.look();
        // Reloads finish asynchronously, so the test polls until the newest record names the entry
        // this case wrote.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !model->auditRecords().isEmpty() && model->auditRecords().first().entry == c.entry; }, 60000));
        settle();
        EXPECT_TRUE(list().list()->isVisible());
        // The new record is the newest, so it sits first under key "0".
        EXPECT_EQ(list().list()->items().value(0), "0");
    }
    // One record per case, on top of a log that started empty.
    EXPECT_EQ(model->auditRecords().size(), 3);
}

// Badges differ in width; the verbs and entries after them do not move.
TEST_F(AuditViews, RowsLineUpWhateverTheCaller)
{
    // Three records differing only in the caller, so any difference in a row's picture comes from
    // its badge.
    writeLog("2026-03-01T10:00:00Z\thuman\tread\tkeys/deploy\t\tok\n"
             "2026-03-01T10:00:00Z\tpipe\tread\tkeys/deploy\t\tok\n"
             "2026-03-01T10:00:00Z\tci\tread\tkeys/deploy\t\tok\n");
    open();
    model->setSidebar(SidebarItem::audit());
    settle();
    // Waits until all three rows are in the list before grabbing the picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list().list()->items().size() == 3; }, 60000));
    settle();
    views::SelectableList& rows = *list().list();
    const QImage image = rows.viewport()->grab().toImage();
    // Right of the widest badge, every row is the same picture.
    const auto afterBadges = [&](int row) {
        const QRect r = rows.visualRect(rows.model()->index(row, 0));
        return image.copy(QRect(r.left() + r.width() * 2 / 5, r.top(), r.width() * 3 / 5, r.height()));
    };
    for (int row : {1, 2}) EXPECT_EQ(afterBadges(row), afterBadges(0)) << row;
    screenshots("audit-callers", window.get());
}

TEST(HomeFolder, StandsForAWholeLeadingFolderOnly)
{
    const struct {
        const char *home, *path, *shown;
    } cases[] = {
        {"/home/al", "/home/al/x/y.txt", "~/x/y.txt"}, {"/home/al", "/home/al", "~"},
        {"/home/al", "/home/alice/x", "/home/alice/x"}, {"/home/al/", "/home/al/x", "~/x"},
        {"/home/al", "/srv/home/al/x", "/srv/home/al/x"}, {"/", "/etc/x", "/etc/x"},
    };
    // Only a whole leading home folder becomes "~". "/home/al" does not shorten "/home/alice" or
    // "/srv/home/al", a trailing slash on the home still matches, a path equal to the home is "~",
    // and a home of "/" never shortens.
    for (const auto& c : cases) EXPECT_EQ(views::formatters::abbreviatingHome(c.path, c.home), c.shown) << c.path;
}

class TrashViews : public ActivityFixture {
protected:
    views::TrashListView& list() const { return *window->split()->trashList(); }
    views::TrashDetailView& detail() const { return *window->split()->trashDetail(); }

    // A file written under the home folder and sealed by the real quarantine.
    QuarantineItem seal(const QString& name, const QByteArray& content, const std::optional<QString>& note = {})
    {
        // The file is written 0644 under the test home and sealed by a Quarantine using Age with
        // the vault's environment, as the app would seal it.
        const QString path = home.file(name);
        writeFile(path, content, 0644);
        return Quarantine(vault.paths(), Age(vault.environment())).seal(path, note);
    }
    // List keys for sealed files are sealedPrefix plus the item id, so they cannot collide with
    // the ids of trashed entries.
    QString selectionKey(const QuarantineItem& item) const { return views::TrashListView::sealedPrefix + item.id; }
    void clickInDetail(const QString& title)
    {
        // If no visible button has that title, the test fails with the title in the message.
        QPushButton* b = button(detail().page(), title);
        ASSERT_TRUE(b) << title.toStdString();
        b->click();
    }
};

TEST_F(TrashViews, SealedFilesAloneAndTheirRestoreAndDelete)
{
    open();
    model->setSidebar(SidebarItem::trash());
    settle();
    EXPECT_TRUE(list().emptyText()->isVisible());
    EXPECT_EQ(list().emptyText()->text(), "The trash is empty");
    // "Empty older" stays disabled while there is nothing to empty.
    EXPECT_FALSE(list().emptyOlder()->isEnabled());

    const QuarantineItem first = seal("aws.csv", "AKIA,secret\n", QStringLiteral("found by the scan"));
    const QuarantineItem second = seal("token.txt", "ghp_token\n");
    await([&](auto done) { model->refresh(done); });
    settle();
    ASSERT_EQ(model->quarantineItems().size(), 2);
    const QStringList keys = list().list()->items();
    ASSERT_EQ(keys.size(), 2);
    // Only sealed files: nothing grows old, and only the first row carries the label.
    EXPECT_FALSE(list().emptyOlder()->isEnabled());
    const int labelled = list().list()->visualRect(list().list()->model()->index(0, 0)).height();
    const int plain = list().list()->visualRect(list().list()->model()->index(1, 0)).height();
    // Only the first row carries a section label, so it is taller than the second.
    EXPECT_GT(labelled, plain);

    model->setTrashSelection(selectionKey(first));
    settle();
    ASSERT_EQ(detail().page()->objectName(), "trashSealed");
    QStringList texts;
    for (QLabel* label : detail().page()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("aws.csv"));
    EXPECT_TRUE(texts.contains("sealed file"));
    // "AKIA,secret\n" is 4 + 1 + 6 + 1 = 12 bytes, and the note follows the size after another
    // separator.
    EXPECT_TRUE(texts.filter("  \u00B7  12 bytes  \u00B7  found by the scan").size() == 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("The file is encrypted to your confirmed key. Restore puts it back where it was after "
                               "you confirm. Delete removes the sealed copy for good."));
    screenshots("trash-sealed", window.get());

    // Restore onto a path that is taken again: the error, and the sealed copy stays.
    writeFile(first.originalPath, "newer", 0600);
    clickInDetail("Restore");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->trashSelection(); }, 60000));
    ASSERT_TRUE(model->toast());
    EXPECT_TRUE(model->toast()->isError);
    EXPECT_EQ(model->toast()->text, "a file at " + first.originalPath + " already exists.");
    EXPECT_EQ(model->quarantineItems().size(), 2);
    EXPECT_EQ(readFile(first.originalPath), "newer");

    // Restore puts the same bytes back, 0600.
    QFile::remove(first.originalPath);
    model->setTrashSelection(selectionKey(first));
    settle();
    clickInDetail("Restore");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->trashSelection(); }, 60000));
    EXPECT_EQ(model->quarantineItems().size(), 1);
    settle();
    EXPECT_EQ(readFile(first.originalPath), "AKIA,secret\n");
    struct ::stat status {};
    ASSERT_EQ(::stat(first.originalPath.toUtf8().constData(), &status), 0);
    // The restored file is 0600, although the original was written 0644.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(model->toast()->text, "Restored aws.csv");
    EXPECT_EQ(detail().page()->objectName(), "trashEmpty");

    // Delete for good, without a confirmation.
    model->setTrashSelection(selectionKey(second));
    settle();
    clickInDetail("Delete for good");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->trashSelection(); }, 60000));
    settle();
    EXPECT_TRUE(model->quarantineItems().isEmpty());
    EXPECT_EQ(model->toast()->text, "Deleted the sealed copy of token.txt");
    EXPECT_FALSE(QFile::exists(second.originalPath));
    EXPECT_FALSE(model->trashSelection());
    // Exactly two audit lines: the successful restore and the deletion. The refused restore and
    // the seals add none.
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"restore", "", first.originalPath, "quarantine"},
                                                    {"quarantine", "", second.originalPath, "deleted"}}));
}

TEST_F(TrashViews, ATrashedEntryIsRestoredBesideASealedFile)
{
    open();
    // The entry goes to the trash through the model, while the file is sealed straight through the
    // quarantine; refresh then loads both.
    await([&](auto done) { model->trash(EntryName("notes/plan"), done); });
    const QuarantineItem sealed = seal("id_rsa.pass", "hunter2\n");
    await([&](auto done) { model->refresh(done); });
    model->setSidebar(SidebarItem::trash());
    settle();
    // trashRows holds only the entry; the sealed file is listed after it under its own key.
    ASSERT_EQ(model->trashRows().size(), 1);
    EXPECT_EQ(list().list()->items(), QStringList({model->trashRows().first().id, selectionKey(sealed)}));
    // A trashed entry can grow old, so "Empty older" is enabled. Once the entry is restored, only
    // the sealed file remains and the button is disabled again.
    EXPECT_TRUE(list().emptyOlder()->isEnabled());

    model->setTrashSelection(model->trashRows().first().id);
    settle();
    ASSERT_EQ(detail().page()->objectName(), "trashEntry");
    screenshots("trash-entry", window.get());
    clickInDetail("Restore");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->trashSelection(); }, 60000));
    settle();
    EXPECT_TRUE(model->entries().contains(EntryName("notes/plan")));
    EXPECT_EQ(model->toast()->text, "Restored notes/plan");
    EXPECT_EQ(list().list()->items(), QStringList({selectionKey(sealed)}));
    EXPECT_FALSE(list().emptyOlder()->isEnabled());
}

TEST_F(TrashViews, ADeclinedConfirmationKeepsTheSealedCopy)
{
    // The confirmation prompt is /bin/false, so every confirmation is declined.
    vault.prompt = QStringLiteral("/bin/false");
    const QuarantineItem sealed = seal("cert.p12", "bytes");
    open();
    model->setSidebar(SidebarItem::trash());
    model->setTrashSelection(selectionKey(sealed));
    settle();
    clickInDetail("Restore");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->trashSelection(); }, 60000));
    ASSERT_TRUE(model->toast());
    EXPECT_TRUE(model->toast()->isError);
    EXPECT_EQ(model->quarantineItems().size(), 1);
    // A declined Restore shows an error, keeps the sealed copy and writes nothing at the original
    // path.
    EXPECT_FALSE(QFile::exists(sealed.originalPath));
}

}  // namespace
}  // namespace vemra::test
