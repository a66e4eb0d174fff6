#include "support/QtPrint.h"

#include "ActivityFixture.h"
#include "app/views/activity/PickList.h"
#include "app/views/activity/PopoverView.h"
#include "support/TypeText.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vemra::test {
namespace {

class Popover : public ActivityFixture {
protected:
    views::PopoverView& show(std::function<void()> openMain = {})
    {
        if (!model) start();
        // Held as the tray holds it: in a popup that grabs the keyboard.
        popup = std::make_unique<QWidget>(nullptr, Qt::Popup);
        popup->setPalette(views::theme::palette(false));
        popup->setStyleSheet(views::theme::styleSheet(false));
        auto* column = new QVBoxLayout(popup.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSizeConstraint(QLayout::SetFixedSize);
        popover = new views::PopoverView(*model, std::move(openMain), popup.get());
        column->addWidget(popover);
        popup->show();
        settle();
        return *popover;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const auto& row : popover->rows()->rows()) out << row.title;
        return out;
    }
    void type(const QString& text)
    {
        typeText(popover->field(), text);
        settle();
    }
    std::unique_ptr<QWidget> popup;
    views::PopoverView* popover = nullptr;
};

TEST_F(Popover, ListsTheFirstEightMovesClampedAndCopiesWithAConfirmation)
{
    views::PopoverView& p = show();
    EXPECT_TRUE(p.field()->hasFocus());
    EXPECT_EQ(p.rows()->rows().size(), 8u);
    EXPECT_EQ(p.highlighted(), 0);
    EXPECT_FALSE(p.status());

    for (int i = 0; i < 10; ++i) QTest::keyClick(p.field(), Qt::Key_Down);
    EXPECT_EQ(p.highlighted(), 7);
    for (int i = 0; i < 10; ++i) QTest::keyClick(p.field(), Qt::Key_Up);
    EXPECT_EQ(p.highlighted(), 0);

    type("github");
    ASSERT_EQ(p.rows()->rows().size(), 2u);
    QTest::keyClick(p.field(), Qt::Key_Down);
    EXPECT_EQ(p.field()->cursorPosition(), 6);
    const QString second = p.rows()->rows()[1].title;
    QTest::keyClick(p.field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.status().has_value(); }, 60000));
    EXPECT_EQ(*p.status(), "Copied " + second + ". Clears in 20 s.");
    EXPECT_TRUE(p.statusLabel()->isVisible());
    // The second row is one of the two github entries; a recovery entry gives its first code.
    EXPECT_TRUE(QStringList({"gh", "aaaa"}).contains(QGuiApplication::clipboard()->text()));

    // Typing brings the hints back and the highlight to the first row.
    type("h");
    EXPECT_FALSE(p.status());
    EXPECT_EQ(p.highlighted(), 0);

    // A click on a row highlights and copies it at once, with the current setting.
    model->setClipboardSeconds(45);
    p.field()->clear();
    type("deploy");
    ASSERT_EQ(titles(), QStringList({"deploy"}));
    const QPoint row = p.rows()->rowRect(0).center();
    QTest::mouseMove(p.rows(), row);
    QTest::mouseClick(p.rows(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.status().has_value(); }, 60000));
    EXPECT_EQ(*p.status(), "Copied deploy. Clears in 45 s.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "key");

    // Showing again starts afresh. Hidden, the popup leaves no window in
    // front, and X turns the application inactive a moment later: that would
    // close a popup shown before it happens.
    popup->hide();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 60000));
    popup->show();
    settle();
    EXPECT_EQ(p.field()->text(), "");
    EXPECT_FALSE(p.status());
    EXPECT_EQ(p.rows()->rows().size(), 8u);

    type("no such thing");
    EXPECT_TRUE(p.emptyText()->isVisible());
    EXPECT_EQ(p.emptyText()->text(), "No matches");
    QTest::keyClick(p.field(), Qt::Key_Down);
    EXPECT_EQ(p.highlighted(), 0);
}

TEST_F(Popover, RowsFollowARefreshAndAHighlightPastTheEndDoesNothing)
{
    views::PopoverView& p = show();
    type("hosts");
    ASSERT_EQ(p.rows()->rows().size(), 3u);
    QTest::keyClick(p.field(), Qt::Key_Down);
    QTest::keyClick(p.field(), Qt::Key_Down);
    EXPECT_EQ(p.highlighted(), 2);
    QFile::remove(vault.paths().store() + "/hosts/web1/password.age");
    QFile::remove(vault.paths().store() + "/hosts/db1/db/postgres.age");
    await([&](auto done) { model->refresh(done); });
    settle();
    ASSERT_EQ(p.rows()->rows().size(), 1u);
    EXPECT_EQ(p.highlighted(), 2);
    QTest::keyClick(p.field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(model->copiedUntil().isEmpty());
    QTest::keyClick(p.field(), Qt::Key_Up);
    EXPECT_EQ(p.highlighted(), 1);
}

TEST_F(Popover, ADeclinedPromptKeepsTheFooterAndShowsTheError)
{
    vault.prompt = QStringLiteral("/bin/false");
    views::PopoverView& p = show();
    QTest::keyClick(p.field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast().has_value(); }, 60000));
    EXPECT_TRUE(model->toast()->isError);
    settle();
    EXPECT_FALSE(p.status());
    EXPECT_TRUE(model->copiedUntil().isEmpty());
}

TEST_F(Popover, AnEmptyVaultSaysSoAndOpenVemraShowsAClosedWindow)
{
    for (const char* name : {"hosts/web1/sudo", "hosts/web1/password", "hosts/db1/db/postgres", "accounts/github",
                                "keys/deploy", "recovery/github", "notes/plan", "files/cert.pem", "misc/thing"})
        QFile::remove(vault.paths().store() + "/" + name + ".age");
    start();
    open();
    window->close();
    EXPECT_FALSE(window->isVisible());
    views::PopoverView& p = show([this] { window->bringForward(); });
    EXPECT_TRUE(p.emptyText()->isVisible());
    EXPECT_EQ(p.emptyText()->text(), "The vault is empty");
    QTest::keyClick(p.field(), Qt::Key_Return);
    p.openButton()->click();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Popover, Screenshots)
{
    open();
    views::PopoverView& p = show();
    QTest::keyClick(p.field(), Qt::Key_Down);
    screenshots("popover", popup.get());
    type("web");
    QTest::keyClick(p.field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.status().has_value(); }, 60000));
    screenshots("popover-copied", popup.get());
}

}  // namespace
}  // namespace vemra::test
