/*
 * Tests for the main window, built on ModelFixture: each test fills a vault with nine entries,
 * opens a MainWindow over the fixture's model, drives it with clicks, keys and model calls, then
 * checks widgets, model state, QSettings and audit lines. settle flushes events and syncs every
 * view so the widgets match the model before any check, and restart rebuilds window and model to
 * show what survives in QSettings. Row and list helpers read only what is visible, and row menus
 * are answered from a timer. Several tests also save screenshots into the VEMRA_SCREENSHOTS
 * folder.
 */
#include "support/QtPrint.h"

#include "ModelFixture.h"
#include "ToastCover.h"
#include "app/views/EntryListView.h"
#include "app/views/MainWindow.h"
#include "app/views/activity/CommandPalette.h"
#include "app/views/SelectableList.h"
#include "app/views/SidebarView.h"
#include "app/views/SecretText.h"
#include "app/views/entry/RevealPopup.h"
#include "app/views/entry/SecretSection.h"
#include "app/views/Controls.h"
#include "app/views/Theme.h"
#include "core/VemraError.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace vemra::test {
namespace {

using views::MainWindow;

// Fixture whose window is rebuilt by open and restart; the model, vault, scheduler and audit lines
// come from ModelFixture.
class Window : public ModelFixture {
protected:
    // Nine entries over several folders, which is the "All entries 9" the sidebar test expects;
    // the sudo entry has two lines and metadata so that copying its first line and revealing all
    // of it can be told apart.
    void SetUp() override
    {
        put("hosts/web1/sudo", "first line\nsecond", Metadata::parsing("description: the web box\nmodified: 2026-01-01T00:00:00Z\n"));
        put("hosts/web1/password", "login");
        put("hosts/db1/db/postgres", "pg");
        put("accounts/github", "gh");
        put("keys/deploy", "key");
        put("recovery/github", "aaaa\nbbbb");
        put("notes/plan", "note");
        put("files/cert.pem", "file");
        put("misc/thing", "other");
    }

    // The model is started only when no test has started it, so a test that calls start with its
    // own options keeps them; any earlier window is replaced.
    MainWindow& open()
    {
        if (!model) start();
        window = std::make_unique<MainWindow>(*model);
        window->show();
        settle();
        return *window;
    }
    // Events are processed before the syncs so queued model signals have arrived, and again after
    // so the layout and paint work the syncs posted is done before the test looks.
    void settle()
    {
        QCoreApplication::processEvents();
        window->sync();
        window->split()->sync();
        window->split()->sidebar()->rebuild();
        window->split()->entryList()->sync();
        QCoreApplication::processEvents();
    }
    // The window was built over *model, so it is dropped before the model; a fresh start then
    // reads what the last run stored in QSettings.
    void restart()
    {
        window.reset();
        model.reset();
        start();
        open();
    }

    // The sidebar's rows as "title count" lines, in order.
    QStringList sidebarRows() const
    {
        // Buttons hidden in a collapsed group are skipped, so a collapsed group's kind rows vanish
        // from the result; a row with no label named "tertiary", such as "Import", stays a bare
        // title.
        QStringList rows;
        for (auto* button : window->split()->sidebar()->findChildren<views::SidebarButton*>()) {
            if (!button->isVisibleTo(window.get())) continue;
            QString row = button->accessibleName();
            for (QLabel* label : button->findChildren<QLabel*>())
                if (label->objectName() == "tertiary") row += " " + label->text();
            rows << row;
        }
        return rows;
    }
    // Null for a hidden row as well as a missing one, which is how the tests check that a
    // collapsed group hides its kinds.
    views::SidebarButton* row(const QString& name) const
    {
        for (auto* button : window->split()->sidebar()->findChildren<views::SidebarButton*>())
            if (button->accessibleName() == name && button->isVisibleTo(window.get())) return button;
        return nullptr;
    }
    // The entry names of the list's rows, in the order shown.
    QStringList listed() const { return window->split()->entryList()->list()->items(); }
    // Chooses `title` in the context menu of the row of `entry`; the row's rectangle.
    QRect chooseFromRowMenu(const QString& entry, const QString& title)
    {
        // The menu may run its own event loop once requested, so the choice is made from a timer
        // that looks for the active popup every 20 ms; the returned rectangle lets callers place
        // things against the row.
        views::SelectableList* list = window->split()->entryList()->list();
        const QRect row = list->visualRect(list->model()->index(int(listed().indexOf(entry)), 0));
        // The timer lives until this function returns, so it stops with it; between menus it finds
        // no popup and does nothing.
        QTimer chooser;
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions())
                if (action->text() == title) action->trigger();
            menu->close();
        });
        chooser.start(20);
        Q_EMIT list->customContextMenuRequested(row.center());
        return row;
    }

    std::unique_ptr<MainWindow> window;
};

// The four kind rows under Servers sum to its count of 4, and the group counts 4, 1, 1, 1, 1, 1
// sum to the 9 of All entries.
TEST_F(Window, SidebarShowsGroupsKindsAndCountsAndCollapsedGroupsPersist)
{
    open();
    ASSERT_EQ(window->content()->currentWidget(), window->split());
    EXPECT_EQ(sidebarRows(), QStringList({"All entries 9", "Servers 4", "Servers/Sudo password 1", "Servers/Login password 1",
                                          "Servers/SSH key passphrase 1", "Servers/Database password 1", "Accounts 1",
                                          "Recovery codes 1", "Notes 1", "Files 1", "Misc 1", "Import",
                                          "Audit log", "Trash"}))
        << sidebarRows().join("\n").toStdString();

    // A kind row filters to that kind; the group row clears the filter again.
    row("Servers/Login password")->click();
    settle();
    EXPECT_EQ(listed(), QStringList({"hosts/web1/password"}));
    // The clicked kind row is marked through its "selected" property.
    EXPECT_EQ(row("Servers/Login password")->property("selected").toBool(), true);
    row("Servers")->click();
    settle();
    EXPECT_TRUE(model->kindFilter().isEmpty());
    EXPECT_EQ(listed().size(), 4);

    views::SidebarView& sidebar = *window->split()->sidebar();
    // Servers is collapsed before Accounts, yet the stored value reads "Accounts|Servers": the
    // names are kept in sorted order, joined with '|'.
    sidebar.setCollapsed("Servers", true);
    sidebar.setCollapsed("Accounts", true);
    EXPECT_EQ(QSettings("Vemra", "Vemra").value("collapsedSidebarGroups").toString(), "Accounts|Servers");
    settle();
    // Collapsing takes effect once settled: the kind rows of Servers are gone.
    EXPECT_EQ(row("Servers/Sudo password"), nullptr);
    sidebar.setCollapsed("Accounts", false);
    EXPECT_EQ(QSettings("Vemra", "Vemra").value("collapsedSidebarGroups").toString(), "Servers");

    // After a restart the collapse of Servers is read back from QSettings.
    restart();
    EXPECT_EQ(row("Servers/Sudo password"), nullptr);
    EXPECT_TRUE(window->split()->sidebar()->isCollapsed("Servers"));
}

TEST_F(Window, KeyboardSearchAndKindFilters)
{
    open();
    views::EntryListView& list = *window->split()->entryList();
    // With no selection, Down in the field must choose the first row rather than move an existing
    // selection.
    model->setSelection(std::nullopt);
    settle();

    // Down in the field selects the first row and hands focus to the list.
    QTest::keyClick(list.searchField()->edit(), Qt::Key_Down);
    settle();
    ASSERT_TRUE(model->selection());
    // Each step is checked against listed(), so the test holds whatever order the list uses.
    EXPECT_EQ(model->selection()->value(), listed().first());
    QTest::keyClick(list.list(), Qt::Key_Down);
    settle();
    EXPECT_EQ(model->selection()->value(), listed().at(1));
    QTest::keyClick(list.list(), Qt::Key_Up);
    QTest::keyClick(list.list(), Qt::Key_Up);
    settle();
    EXPECT_EQ(model->selection()->value(), listed().first());

    // A context click acts on its row without choosing it; Escape goes back to the field.
    const QRect second = list.list()->visualRect(list.list()->model()->index(1, 0));
    // A right press on the second row leaves the first selected.
    QTest::mousePress(list.list()->viewport(), Qt::RightButton, {}, second.center());
    EXPECT_EQ(model->selection()->value(), listed().first());
    list.list()->setFocus();
    QTest::keyClick(list.list(), Qt::Key_Escape);
    EXPECT_TRUE(list.searchField()->edit()->hasFocus());

    // Typed text is a query, never markup.
    QTest::keyClicks(list.searchField()->edit(), "<b>github");
    settle();
    EXPECT_EQ(model->searchText(), "<b>github");
    EXPECT_EQ(listed(), QStringList());
    list.searchField()->edit()->setText("github");
    settle();
    EXPECT_EQ(listed(), QStringList({"accounts/github", "recovery/github"}));

    // A single kind filter shows as one visible chip; clicking that chip clears the filter.
    model->setKindFilter({EntryFilterKind::recovery});
    settle();
    EXPECT_EQ(listed(), QStringList({"recovery/github"}));
    QList<QPushButton*> chips;
    for (QPushButton* chip : window->split()->entryList()->findChildren<QPushButton*>("chip"))
        if (chip->isVisibleTo(window.get())) chips << chip;
    ASSERT_EQ(chips.size(), 1);
    chips.first()->click();
    settle();
    EXPECT_TRUE(model->kindFilter().isEmpty());
}

// Copy runs asynchronously, so the test waits for the model to record the entry in copiedUntil
// before reading the clipboard.
TEST_F(Window, CopyPutsTheFirstLineOnTheClipboardAndTrashUndoes)
{
    open();
    model->setSelection(EntryName("hosts/web1/sudo"));
    settle();
    QAction* copy = window->action("Copy Secret");
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->copiedUntil().contains(EntryName("hosts/web1/sudo")); }, 60000));
    // Of "first line\nsecond", only the first line is copied.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line");
    // The MIME hint and the clearing are checked only on a platform with a real clipboard;
    // advancing the fixture's scheduler by 20 runs past the clearing time so the clipboard
    // empties.
    if (QGuiApplication::platformName() != "offscreen") {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
        scheduler->advance(20);
        EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text().isEmpty(); }, 60000));
    }

    // Trash shows a plain-text toast with an Undo button and drops the row; Undo restores the
    // entry, and the audit then holds copy, rm and restore in that order.
    window->action("Move to Trash")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast().has_value(); }, 60000));
    settle();
    EXPECT_TRUE(window->toast()->isVisible());
    EXPECT_EQ(window->toast()->text()->text(), "Moved hosts/web1/sudo to the trash");
    EXPECT_EQ(window->toast()->text()->textFormat(), Qt::PlainText);
    ASSERT_TRUE(window->toast()->action()->isVisible());
    EXPECT_EQ(window->toast()->action()->text(), "Undo");
    EXPECT_FALSE(listed().contains("hosts/web1/sudo"));
    window->toast()->action()->click();
    // Right after Undo, no "Moved" toast may remain.
    EXPECT_FALSE(model->toast() && model->toast()->text.startsWith("Moved"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->entries().contains(EntryName("hosts/web1/sudo")); }, 60000));
    settle();
    EXPECT_TRUE(listed().contains("hosts/web1/sudo"));
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"copy", "hosts/web1/sudo", "", "app"},
                                                    {"rm", "hosts/web1/sudo", "", "app trashed"},
                                                    {"restore", "hosts/web1/sudo", "", "app"}}));
}

// The list's Copy Secret copies an entry that the detail may not show, and
// so does Copy in the card that Reveal Secret opens beside its row (which
// closes as the confirmation takes the focus): a toast says what was copied
// and when it clears, as the detail's countdown does.
TEST_F(Window, ACopyFromTheListIsAnnounced)
{
    // Two roads to the same copy, each run once in a loop with its own trace so a failure names
    // its road.
    open();
    views::EntryListView* entries = window->split()->entryList();
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"row menu", [&] { chooseFromRowMenu("hosts/web1/sudo", "Copy Secret"); }},
        {"reveal card",
         [&] {
             // The card is opened from the row menu, then its Copy button copies and the card is
             // closed.
             chooseFromRowMenu("hosts/web1/sudo", "Reveal Secret");
             ASSERT_TRUE(QTest::qWaitFor([&] { return entries->revealPopup() && entries->revealPopup()->isVisible(); }, 60000));
             entries->revealPopup()->section()->copyButton()->click();
             entries->revealPopup()->close();
         }},
    };
    for (const auto& [road, copy] : roads) {
        SCOPED_TRACE(road);
        // Toast and clipboard are cleared and notes/plan is selected before each road, so the
        // copied entry is never the one the detail shows and each check sees only this road's
        // result.
        model->dismissToast();
        QGuiApplication::clipboard()->clear();
        model->setSelection(EntryName("notes/plan"));
        settle();
        copy();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast().has_value(); }, 60000));
        settle();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line");
        EXPECT_TRUE(window->toast()->isVisible());
        // The seconds in the toast come from the model's clipboardSeconds, so the check follows
        // that setting; no Undo action is shown for a copy.
        EXPECT_EQ(window->toast()->text()->text(), QStringLiteral("Copied web1. Clears in %1 s.").arg(model->clipboardSeconds()));
        EXPECT_FALSE(window->toast()->action()->isVisible());
        EXPECT_EQ(model->selection(), EntryName("notes/plan"));
    }
}

// Reveal Secret from the menu of a row that the detail does not show: what
// was revealed shows beside the row, with its countdown, audited, and the
// selection stays. A row the detail shows reveals there.
TEST_F(Window, ARevealFromTheListShowsWhatItRevealedBesideTheRow)
{
    // notes/plan is selected so the revealed hosts/web1/sudo is a row the detail does not show.
    open();
    model->setSelection(EntryName("notes/plan"));
    settle();
    views::EntryListView* entries = window->split()->entryList();
    views::SelectableList* list = entries->list();
    const QRect row = chooseFromRowMenu("hosts/web1/sudo", "Reveal Secret");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries->revealPopup() && entries->revealPopup()->isVisible(); }, 60000));
    views::RevealPopup* popup = entries->revealPopup();
    EXPECT_EQ(popup->entry(), EntryName("hosts/web1/sudo"));
    // The card shows the whole secret, both lines, with a countdown built from the model's
    // revealSeconds.
    EXPECT_EQ(popup->section()->text()->text(), "first line\nsecond");
    EXPECT_TRUE(popup->section()->statusLine()->hides()->isVisible());
    EXPECT_EQ(popup->section()->statusLine()->hides()->text(), QStringLiteral("Hides in %1 s").arg(model->revealSeconds()));
    // In global coordinates the card's top is not above the row's bottom edge, so it opens below
    // the row.
    EXPECT_GE(popup->y(), list->viewport()->mapToGlobal(row.bottomLeft()).y());
    EXPECT_EQ(model->selection(), EntryName("notes/plan"));
    // The reveal is audited once, as coming from the app; the selection stays on notes/plan.
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"reveal", "hosts/web1/sudo", "", "app"}}));
    // Escape goes to whatever has focus, the card's content, and the card goes away.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !entries->revealPopup(); }, 60000));

    // The popup over the window, in both themes.
    const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
    QDir().mkpath(folder);
    // The same reveal is shot once per theme, each card closed before the next is opened.
    for (bool dark : {false, true}) {
        window->applyTheme(dark);
        settle();
        entries->revealFromList(EntryName("hosts/web1/sudo"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return entries->revealPopup() && entries->revealPopup()->isVisible(); }, 60000));
        // A short wait lets the card paint before it is grabbed.
        QTest::qWait(20);
        QImage image = window->grab().toImage();
        QPainter painter(&image);
        // The card is a window of its own, so window->grab does not hold it; it is drawn into the
        // image at its offset from the window's top-left corner.
        painter.drawPixmap(entries->revealPopup()->pos() - window->mapToGlobal(QPoint(0, 0)), entries->revealPopup()->grab());
        painter.end();
        EXPECT_TRUE(image.save(folder + (dark ? "/main-reveal-from-list-dark.png" : "/main-reveal-from-list-light.png")));
        entries->revealPopup()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !entries->revealPopup(); }, 60000));
    }
    window->applyTheme(false);

    // The selected row: the detail shows the reveal, nothing pops up.
    entries->revealFromList(EntryName("notes/plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->revealed().contains(EntryName("notes/plan")); }, 60000));
    settle();
    EXPECT_FALSE(entries->revealPopup());
    EXPECT_EQ(model->selection(), EntryName("notes/plan"));
}

TEST_F(Window, HiddenSidebarAndColumnWidthsPersistAndStoredWidthsAreClamped)
{
    open();
    // A fixed size so the divider drags below have room on both sides.
    window->resize(1100, 680);
    settle();
    // Hiding the sidebar renames the action to "Show Sidebar"; it is shown again before the drags.
    window->action("toggleSidebar")->trigger();
    settle();
    EXPECT_FALSE(window->split()->sidebar()->isVisible());
    EXPECT_EQ(window->action("toggleSidebar")->text(), "Show Sidebar");
    window->action("toggleSidebar")->trigger();
    settle();

    // Drag the list divider 500 px right: held at the upper bound.
    views::ColumnDivider* divider = window->split()->listDivider();
    // The list divider moves 50 px (x 3 to 53) and the stored listWidth reads 390; the sidebar
    // divider then moves 500 px and its width stops at 320.
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(3, 10));
    QTest::mouseMove(divider, QPoint(53, 10));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(53, 10));
    EXPECT_EQ(QSettings("Vemra", "Vemra").value("listWidth").toDouble(), 390);
    divider = window->split()->sidebarDivider();
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(3, 10));
    QTest::mouseMove(divider, QPoint(503, 10));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(503, 10));
    EXPECT_EQ(QSettings("Vemra", "Vemra").value("sidebarWidth").toDouble(), 320);
    // The sidebar is hidden again so the restart below checks that the hidden state is kept too.
    window->action("toggleSidebar")->trigger();
    settle();

    restart();
    window->resize(1100, 680);
    settle();
    // With the sidebar hidden, the list starts at x 0 and keeps its stored 390.
    EXPECT_FALSE(window->split()->sidebar()->isVisibleTo(window.get()));
    EXPECT_EQ(window->split()->middle()->width(), 390);
    EXPECT_EQ(window->split()->middle()->x(), 0);
    window->action("toggleSidebar")->trigger();
    settle();
    EXPECT_EQ(window->split()->sidebar()->width(), 320);

    // Widths written by hand outside the range are held at its ends.
    QSettings("Vemra", "Vemra").setValue("sidebarWidth", 99999);
    QSettings("Vemra", "Vemra").setValue("listWidth", "not a width");
    restart();
    window->resize(1100, 680);
    settle();
    EXPECT_EQ(window->split()->sidebar()->width(), 320);
    EXPECT_EQ(window->split()->middle()->width(), 340);
}

// Where the window is too narrow for the detail to keep its room, the list
// gives way first, down to its least width, then the sidebar; the stored
// widths stay as they were.
TEST_F(Window, ANarrowWindowTakesTheDetailsRoomFromTheListFirst)
{
    using views::MainSplitView;
    // One window width with the stored sidebar and list widths, and the columns expected to be
    // shown.
    struct Case {
        int width, sidebar, list;
        bool sidebarVisible;
        MainSplitView::Columns shown;
    };
    // Shown columns add up to the width less 2 with the sidebar shown (1100: 220+340+538=1098) and
    // less 1 without (880: 0+479+400=879); at 900 the list drops to 278 while the detail keeps
    // 400, at 880 the list stops at 260 and the sidebar gives up 2, and at 700 both sit at 180 and
    // 260 while the detail gets the remaining 258.
    const Case cases[] = {
        {1100, 220, 340, true, {220, 340, 538}},   // room enough
        {900, 220, 280, true, {220, 278, 400}},    // the list gives way
        {880, 220, 340, true, {218, 260, 400}},    // then the sidebar
        {880, 320, 520, true, {218, 260, 400}},
        {700, 320, 520, true, {180, 260, 258}},    // both at their least: the detail takes what is left
        {880, 320, 520, false, {0, 479, 400}},
        {1400, 320, 520, true, {320, 520, 558}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4").arg(c.width).arg(c.sidebar).arg(c.list).arg(c.sidebarVisible).toStdString());
        // columns is a static function of the four inputs, so the cases are checked without a
        // window.
        const MainSplitView::Columns shown = MainSplitView::columns(c.width, c.sidebar, c.list, c.sidebarVisible);
        EXPECT_EQ(shown.sidebar, c.shown.sidebar);
        EXPECT_EQ(shown.list, c.shown.list);
        EXPECT_EQ(shown.detail, c.shown.detail);
    }

    // At the smallest window, and a drag of the squeezed list starts where it shows.
    open();
    // At the smallest window the list is squeezed to 260 and the detail keeps detailRoom, while no
    // listWidth is stored.
    window->resize(views::MainWindow::minimumWindowSize);
    settle();
    EXPECT_EQ(window->split()->middle()->width(), 260);
    EXPECT_EQ(window->split()->detail()->width(), MainSplitView::detailRoom);
    EXPECT_FALSE(QSettings("Vemra", "Vemra").contains("listWidth"));
    views::ColumnDivider* divider = window->split()->listDivider();
    // A 10 px drag to the left is released; the stored 260 is not the 330 a drag from the list's
    // 340 would leave.
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(3, 10));
    QTest::mouseMove(divider, QPoint(-7, 10));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(-7, 10));
    EXPECT_EQ(QSettings("Vemra", "Vemra").value("listWidth").toDouble(), 260);
}

TEST_F(Window, MenuShortcutsWinOverTheSearchFieldAndEntryCommandsNeedASelection)
{
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
    model->setSelection(std::nullopt);
    settle();
    // Each entry command is disabled while nothing is selected.
    for (const char* title : {"Copy Secret", "Reveal Secret", "Move to Trash"})
        EXPECT_FALSE(window->action(title)->isEnabled()) << title;
    EXPECT_FALSE(window->action("Check for Updates…")->isEnabled());

    QLineEdit* field = window->split()->entryList()->searchField()->edit();
    field->setFocus();
    field->setText("abc");
    // Ctrl+K deletes to the end of the line in some key schemes; here it is the palette.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model->paletteShown());
    EXPECT_EQ(field->text(), "abc");
    settle();
    EXPECT_TRUE(window->commandPalette()->isVisible());
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(model->paletteShown());

    // Find moves focus to the search field every time.
    const int token = model->searchFocusToken();
    window->split()->entryList()->list()->setFocus();
    QTest::keyClick(window->split()->entryList()->list(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(window->split()->entryList()->list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(model->searchFocusToken(), token + 2);
    EXPECT_TRUE(field->hasFocus());

    // Ctrl+Meta+S hides the sidebar, after which the list shows an icon button.
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_FALSE(model->sidebarVisible());
    settle();
    EXPECT_EQ(window->action("toggleSidebar")->text(), "Show Sidebar");
    EXPECT_TRUE(window->split()->entryList()->findChild<views::IconButton*>()->isVisible());
}

TEST_F(Window, AFailedOperationShowsAnErrorToastForEightSeconds)
{
    open();
    // The entry's file goes away behind the model's back.
    QFile::remove(vault.paths().store() + "/notes/plan.age");
    model->copy(EntryName("notes/plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast().has_value(); }, 60000));
    settle();
    EXPECT_TRUE(model->toast()->isError);
    EXPECT_TRUE(window->toast()->isVisible());
    EXPECT_FALSE(window->toast()->action()->isVisible());
    // The fixture's scheduler moves in seconds: the error toast is still there after 7 and gone at
    // 8, with no action button.
    scheduler->advance(7);
    EXPECT_TRUE(model->toast().has_value());
    scheduler->advance(1);
    EXPECT_FALSE(model->toast().has_value());
    settle();
    EXPECT_FALSE(window->toast()->isVisible());
}

// Wherever it comes, a toast leaves every control of the view beneath in
// sight: a long one, over each view, at the window's first and smallest sizes.
TEST_F(Window, AToastCoversNoControlOfTheViewBeneath)
{
    open();
    // One entry is trashed first so the trash view has a row to select.
    await([&](auto done) { model->trash(EntryName("misc/thing"), done); });
    const std::pair<const char*, std::function<void()>> views[] = {
        {"entry", [&] { model->setSelection(EntryName("hosts/web1/sudo")); }},
        {"new entry", [&] { model->setCreating(true); }},
        {"trash",
         [&] {
             model->setSidebar(SidebarItem::trash());
             model->setTrashSelection(model->trashRows().first().id);
         }},
        {"audit log",
         [&] {
             model->setSidebar(SidebarItem::audit());
             model->setAuditSelection(0);
         }},
        {"import", [&] { model->setSidebar(SidebarItem::importer()); }},
    };
    // The long error text holds the full store path, so the toast is as wide as it gets.
    const QString text = QStringLiteral("cannot replace %1/hosts/web1/sudo.age: No space left on device; nothing was changed")
                             .arg(vault.paths().store());
    // Both window sizes times five views; each pass starts from All entries so every view is
    // reached the same way.
    for (const QSize size : {MainWindow::startSize, MainWindow::minimumWindowSize}) {
        window->resize(size);
        for (const auto& [view, show] : views) {
            SCOPED_TRACE(std::string(view) + (size == MainWindow::startSize ? ", usual size" : ", smallest size"));
            model->setSidebar(SidebarItem::all());
            settle();
            show();
            settle();
            // A failure raised straight through the model shows the error toast over the current
            // view.
            model->fail(VemraError::io(text));
            settle();
            ASSERT_TRUE(window->toast()->isVisible());
            // Placed again once the rows the settling rebuilt are shown.
            EXPECT_TRUE(QTest::qWaitFor([&] { return controlsUnderToast(*window).isEmpty(); }, 60000))
                << controlsUnderToast(*window).join(", ").toStdString();
            if (size == MainWindow::minimumWindowSize) {
                // Screenshots are kept only at the smallest size, one per view, named with the
                // view's dashes.
                EXPECT_TRUE(window->grab().toImage().save(QStringLiteral("%1/main-toast-over-%2.png")
                                                              .arg(QStringLiteral(VEMRA_SCREENSHOTS), QString(view).replace(' ', '-'))));
            }
            // The toast is dismissed so the next view starts without one.
            model->dismissToast();
        }
    }
}

TEST_F(Window, AVaultThatFailsToOpenShowsTheSetupView)
{
    // A vault folder that does not exist; start runs before open, so open does not start the
    // default model.
    AppModel::Options o = options();
    o.environment.insert("PASSAGE_DIR", home.file("no-vault-here"));
    start(o);
    open();
    EXPECT_EQ(window->content()->currentWidget()->accessibleName(), "onboarding");
}

TEST_F(Window, ClearingTheSelectionShowsTheEmptyPane)
{
    open();
    ASSERT_TRUE(model->selection().has_value());
    settle();
    ASSERT_NE(window->split()->pane(), nullptr);
    model->setSelection(std::nullopt);
    settle();
    // Page 0 of the detail stack is the empty pane, and no entry pane is left.
    auto* detail = static_cast<QStackedWidget*>(window->split()->detail());
    EXPECT_EQ(detail->currentIndex(), 0);
    EXPECT_EQ(window->split()->pane(), nullptr);
}

TEST_F(Window, ScreenshotsInLightAndDarkThemes)
{
    open();
    // No selection, so the first screenshots show the window without a detail.
    model->setSelection(std::nullopt);
    window->resize(1100, 680);
    const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        window->applyTheme(dark);
        settle();
        QTest::qWait(20);
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + (dark ? "/main-dark.png" : "/main-light.png")));
    }

    // A selected entry, a kind filter and an error toast, in the light theme.
    window->applyTheme(false);
    // The first known folder group with two kinds filtered, and a copy made to fail by removing
    // its file, so the last shot holds a selection, filter chips and an error toast.
    model->select(FolderGroup::known().front(), std::nullopt);
    model->setKindFilter({EntryFilterKind::sudo, EntryFilterKind::login});
    QFile::remove(vault.paths().store() + "/hosts/web1/sudo.age");
    model->copy(EntryName("hosts/web1/sudo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast().has_value(); }, 60000));
    // The entry is selected only after the toast has come.
    model->setSelection(EntryName("hosts/web1/sudo"));
    settle();
    QTest::qWait(20);
    EXPECT_TRUE(window->grab().toImage().save(folder + "/main-toast.png"));
}

// The clear symbol keeps its cross once tinted; a disabled menu item looks
// disabled in both themes.
TEST_F(Window, ClearSymbolAndDisabledMenuItemsRenderApart)
{
    // At 48 px the middle pixel lies on the cross and (24, 10) on the fully opaque circle, so
    // tinting black must still tell them apart.
    const QImage clear = views::theme::symbol("xmark.circle.fill", Qt::black, 48).toImage();
    EXPECT_NE(clear.pixelColor(24, 24), clear.pixelColor(24, 10));  // the cross against the circle
    EXPECT_EQ(clear.pixelColor(24, 10).alpha(), 255);

    open();
    for (bool dark : {false, true}) {
        window->applyTheme(dark);
        // The menu takes the window's palette and style sheet so it draws as the app's menus do in
        // each theme.
        QMenu menu;
        menu.setPalette(window->palette());
        menu.setStyleSheet(window->styleSheet());
        menu.addAction("Enabled");
        menu.addAction("Disabled")->setEnabled(false);
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        // The darkest (light theme) or lightest (dark theme) pixel of each row's text.
        auto ink = [&](const QRect& row) {
            // Starts from the far end of the grey range, 0 for dark and 255 for light, and keeps
            // the extreme over every pixel of the row.
            int best = dark ? 0 : 255;
            for (int y = row.top(); y <= row.bottom(); ++y)
                for (int x = row.left(); x <= row.right(); ++x) {
                    const int v = qGray(image.pixel(x, y));
                    best = dark ? std::max(best, v) : std::min(best, v);
                }
            return best;
        };
        const QList<QAction*> actions = menu.actions();
        const int enabled = ink(menu.actionGeometry(actions[0]));
        const int disabled = ink(menu.actionGeometry(actions[1]));
        // The two rows' ink must differ by more than 40 grey levels in each theme.
        EXPECT_GT(std::abs(enabled - disabled), 40) << (dark ? "dark" : "light");
    }
}

}  // namespace
}  // namespace vemra::test
