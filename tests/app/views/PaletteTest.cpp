#include "support/QtPrint.h"

#include "ActivityFixture.h"
#include "app/views/activity/CommandPalette.h"
#include "app/views/activity/PickList.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace vemra::test {
namespace {

class Palette : public ActivityFixture {
protected:
    views::CommandPalette* palette() const { return window->commandPalette(); }
    // Opens the palette with Ctrl+K from wherever the focus is.
    views::CommandPalette& openPalette()
    {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
        settle();
        if (!model->paletteShown()) ADD_FAILURE() << focus->metaObject()->className() << " " << focus->isVisible();
        EXPECT_TRUE(model->paletteShown());
        EXPECT_TRUE(palette() && palette()->isVisible());
        return *palette();
    }
    QStringList titles() const
    {
        QStringList out;
        for (const views::PaletteItem& item : palette()->items()) out << item.title;
        return out;
    }
    void type(const QString& text)
    {
        palette()->field()->setText(text);
        settle();
    }
};

const QStringList allCommands{"New entry",
                              "Go to all entries",
                              "Go to Servers",
                              "Go to Accounts",
                              "Go to Recovery codes",
                              "Go to Notes",
                              "Go to Files",
                              "Go to Misc",
                              "Import credentials from files",
                              "Audit log",
                              "Trash",
                              "Hide sidebar",
                              "Refresh",
                              "Try the setup (dry run)"};

TEST_F(Palette, ListsCommandsInOrderAndMatchesEntriesThenCommandTitles)
{
    for (const char* name : {"accounts/stripe", "accounts/travis", "keys/tr1", "keys/tr2", "keys/tr3", "keys/tr4"})
        put(name, "x");
    open();
    views::CommandPalette& p = openPalette();
    EXPECT_EQ(titles(), allCommands);
    EXPECT_EQ(p.highlighted(), 0);
    EXPECT_TRUE(p.field()->hasFocus());
    const std::vector<views::PaletteItem> items = p.items();
    EXPECT_EQ(items[0].shortcut.value_or(""), "Ctrl+N");
    EXPECT_EQ(items[11].shortcut.value_or(""), "Ctrl+Meta+S");
    EXPECT_EQ(items[12].shortcut.value_or(""), "Ctrl+R");

    // Spaces alone are an empty query.
    type("   ");
    EXPECT_EQ(titles(), allCommands);

    QTest::keyClick(p.field(), Qt::Key_Down);
    QTest::keyClick(p.field(), Qt::Key_Down);
    EXPECT_EQ(p.highlighted(), 2);
    type("tr");
    EXPECT_EQ(p.highlighted(), 0);
    const std::vector<views::PaletteItem> matched = p.items();
    QStringList commands;
    int entries = 0;
    for (const views::PaletteItem& item : matched) {
        if (item.entry) {
            EXPECT_EQ(commands.size(), 0) << "entries come first";
            ++entries;
        } else {
            commands << item.title;
        }
    }
    EXPECT_EQ(entries, 6);
    EXPECT_EQ(commands, QStringList({"New entry", "Go to all entries", "Trash", "Try the setup (dry run)"}));

    type("SIDEBAR");
    EXPECT_EQ(titles(), QStringList({"Hide sidebar"}));
    type("\u2318");
    EXPECT_EQ(titles(), QStringList());
    EXPECT_TRUE(p.noMatches()->isVisible());
    // Nothing to choose: Return leaves the palette open.
    QTest::keyClick(p.field(), Qt::Key_Down);
    EXPECT_EQ(p.highlighted(), 0);
    QTest::keyClick(p.field(), Qt::Key_Return);
    EXPECT_TRUE(model->paletteShown());

    // Up and Down move the highlight, never the text cursor; both stop at the ends.
    type("github");
    p.field()->setCursorPosition(3);
    const int count = int(p.items().size());
    for (int i = 0; i < count + 2; ++i) QTest::keyClick(p.field(), Qt::Key_Down);
    EXPECT_EQ(p.highlighted(), count - 1);
    for (int i = 0; i < count + 2; ++i) QTest::keyClick(p.field(), Qt::Key_Up);
    EXPECT_EQ(p.highlighted(), 0);
    EXPECT_EQ(p.field()->cursorPosition(), 3);
}

TEST_F(Palette, ReturnOpensAnEntryCtrlReturnCopiesItAndCommandsRun)
{
    open();
    model->setSidebar(SidebarItem::trash());
    settle();
    openPalette();
    type("deploy");
    ASSERT_TRUE(palette()->items().front().entry);
    // Keypad Enter is Return.
    QTest::keyClick(palette()->field(), Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_FALSE(model->paletteShown());
    EXPECT_EQ(palette(), nullptr);
    EXPECT_EQ(model->sidebar(), SidebarItem::all());
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->value(), "keys/deploy");

    // Ctrl+Return copies and does not also open; a toast says what and for how long.
    model->setSidebar(SidebarItem::audit());
    settle();
    openPalette();
    type("web1/sudo");
    ASSERT_TRUE(palette()->items().front().entry);
    ASSERT_EQ(palette()->items().front().entry->value(), "hosts/web1/sudo");
    QTest::keyClick(palette()->field(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(model->paletteShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->copiedUntil().contains(EntryName("hosts/web1/sudo")); }, 60000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line");
    settle();
    EXPECT_TRUE(window->toast()->isVisible());
    EXPECT_EQ(window->toast()->text()->text(), QStringLiteral("Copied web1. Clears in %1 s.").arg(model->clipboardSeconds()));
    EXPECT_EQ(model->sidebar(), SidebarItem::audit());
    EXPECT_EQ(model->selection()->value(), "keys/deploy");

    // Hide sidebar stores the choice; the next opening offers Show sidebar.
    openPalette();
    type("hide side");
    QTest::keyClick(palette()->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(model->sidebarVisible());
    EXPECT_EQ(QSettings("Vemra", "Vemra").value("sidebarVisible").toBool(), false);
    openPalette();
    EXPECT_TRUE(titles().contains("Show sidebar"));

    // The dry run goes through its seam; a click runs the row under the pointer.
    int launched = 0;
    palette()->launchDryRun = [&] { ++launched; };
    type("dry run");
    QTest::mouseMove(palette()->rows(), palette()->rows()->rowRect(0).center());
    QTest::mouseClick(palette()->rows(), Qt::LeftButton, {}, palette()->rows()->rowRect(0).center());
    settle();
    EXPECT_EQ(launched, 1);
    EXPECT_FALSE(model->paletteShown());

    // Ctrl+Return on a command runs it as Return does.
    openPalette();
    type("new entry");
    QTest::keyClick(palette()->field(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(model->creating());
}

TEST_F(Palette, EscapeABackdropClickAndASecondCtrlKClose)
{
    open();
    openPalette();
    QTest::keyClick(palette()->field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model->paletteShown());

    openPalette();
    type("github");
    // A click on the panel keeps it; one on the backdrop closes it without running anything.
    QTest::mouseClick(palette(), Qt::LeftButton, {}, palette()->panel()->geometry().topLeft() + QPoint(30, 10));
    EXPECT_TRUE(model->paletteShown());
    QTest::mouseClick(palette(), Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_FALSE(model->paletteShown());
    EXPECT_FALSE(model->creating());

    // The field claims Ctrl+K under some key schemes; here it closes the palette.
    openPalette();
    type("abc");
    palette()->field()->setCursorPosition(1);
    QTest::keyClick(palette()->field(), Qt::Key_K, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(model->paletteShown());

    // A second opening starts empty.
    openPalette();
    EXPECT_EQ(palette()->field()->text(), "");
}

TEST_F(Palette, OpensAtLaunchWithThePaletteArgument)
{
    start({"--palette"});
    open();
    ASSERT_NE(palette(), nullptr);
    EXPECT_TRUE(palette()->isVisible());
    EXPECT_EQ(titles().first(), "New entry");
}

TEST_F(Palette, ManyFoldersScrollAndTheHighlightStaysInView)
{
    for (int i = 0; i < 40; ++i) put(QStringLiteral("folder%1/item").arg(i, 2, 10, QLatin1Char('0')), "x");
    open();
    views::CommandPalette& p = openPalette();
    const int count = int(p.items().size());
    ASSERT_GE(count, 48);
    EXPECT_LE(p.panel()->geometry().bottom(), p.height());
    for (int i = 0; i < count + 1; ++i) QTest::keyClick(p.field(), Qt::Key_Down);
    settle();
    EXPECT_EQ(p.highlighted(), count - 1);
    const QRect last = p.rows()->rowRect(count - 1);
    const QPoint top = p.rows()->mapTo(p.scroller()->viewport(), last.topLeft());
    EXPECT_GE(top.y(), 0);
    EXPECT_LE(top.y() + last.height(), p.scroller()->viewport()->height());
    screenshots("palette-scrolled", window.get());
}

TEST_F(Palette, TwoGroupsOfOneTitleAreBothListedWithTheirOwnActions)
{
    // A folder named like a known group's title gets a group of that title too.
    put("servers/spare", "x");
    open();
    openPalette();
    type("go to servers");
    ASSERT_EQ(titles(), QStringList({"Go to Servers", "Go to Servers"}));
    QTest::keyClick(palette()->field(), Qt::Key_Down);
    QTest::keyClick(palette()->field(), Qt::Key_Return);
    settle();
    const auto second = model->sidebar();
    openPalette();
    type("go to servers");
    QTest::keyClick(palette()->field(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(second && model->sidebar());
    EXPECT_EQ(second->kind, SidebarItem::Kind::group);
    EXPECT_NE(second->group.folders, model->sidebar()->group.folders);
}

TEST_F(Palette, Screenshots)
{
    open();
    openPalette();
    screenshots("palette", window.get(), [this] { palette()->field()->setFocus(); });
    type("git");
    screenshots("palette-query", window.get());
}

}  // namespace
}  // namespace vemra::test
