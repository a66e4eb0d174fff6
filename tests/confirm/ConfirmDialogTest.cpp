#include "app/views/Theme.h"
#include "confirm/ConfirmDialog.h"
#include "core/Reason.h"
#include "core/Subprocess.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QExposeEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

using namespace vemra;

namespace {

// A clock that moves only when the test moves it, from near where a wrapping
// millisecond count turns over.
struct ManualClock {
    qint64 now = 0xFFFFFF00;
    Sight::Clock clock()
    {
        return [this] { return now; };
    }
    void advance(int milliseconds) { now += milliseconds; }
};

// Whether the prompt comes into view (again) at the clock's present time.
bool comesIntoView(const ConfirmDialog& dialog, const ManualClock& time)
{
    return QTest::qWaitFor([&] {
        const std::optional<Sight::Moment>& since = dialog.sight().since();
        return since && since->clock == time.now;
    }, 60000);
}

// Runs the dialog modally and lets `act` answer it once it has been in
// front long enough for Allow to count.
int answer(const std::function<void(ConfirmDialog&)>& act)
{
    ManualClock time;
    ConfirmDialog dialog("Vemra wants to read servers/db1/sudo", time.clock());
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(comesIntoView(dialog, time));
        time.advance(ConfirmDialog::settleMilliseconds);
        act(dialog);
    });
    return dialog.exec();
}

}  // namespace

TEST(ConfirmDialog, AllowAcceptsEverythingElseRefuses)
{
    EXPECT_EQ(answer([](ConfirmDialog& d) { QTest::mouseClick(d.allowButton(), Qt::LeftButton); }), QDialog::Accepted);
    EXPECT_EQ(answer([](ConfirmDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); }), QDialog::Rejected);
    EXPECT_EQ(answer([](ConfirmDialog& d) { d.close(); }), QDialog::Rejected);
    EXPECT_EQ(answer([](ConfirmDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }), QDialog::Rejected);
    EXPECT_EQ(answer([](ConfirmDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }), QDialog::Rejected);
}

// A click or key meant for whatever was in front a moment ago never allows:
// Allow counts only for a press made once the prompt has been in view for a
// while, counted again each time it is shown, exposed anew or comes back to
// the front; a press made too soon does not count however late it is let go.
// Cancel counts at once.
TEST(ConfirmDialog, AllowCountsOnlyOnceThePromptHasBeenInFrontAMoment)
{
    using Act = std::function<void(ConfirmDialog&, ManualClock&)>;
    const Act click = [](ConfirmDialog& d, ManualClock&) { QTest::mouseClick(d.allowButton(), Qt::LeftButton); };
    const Act key = [](ConfirmDialog& d, ManualClock&) {
        d.allowButton()->setFocus();
        QTest::keyClick(d.allowButton(), Qt::Key_Space);
    };
    // Pressed now, let go once the wait is over.
    const Act held = [](ConfirmDialog& d, ManualClock& time) {
        QTest::mousePress(d.allowButton(), Qt::LeftButton);
        time.advance(ConfirmDialog::settleMilliseconds);
        QTest::mouseRelease(d.allowButton(), Qt::LeftButton);
    };
    const Act heldKey = [](ConfirmDialog& d, ManualClock& time) {
        d.allowButton()->setFocus();
        QTest::keyPress(d.allowButton(), Qt::Key_Space);
        time.advance(ConfirmDialog::settleMilliseconds);
        QTest::keyRelease(d.allowButton(), Qt::Key_Space);
    };
    QWidget elsewhere;
    elsewhere.show();
    // What brings the prompt to the front again.
    const auto activatedAgain = [&](ConfirmDialog& d) {
        elsewhere.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&elsewhere, 60000));
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d, 60000));
    };
    const auto shownAgain = [](ConfirmDialog& d) {
        d.hide();
        d.show();
    };
    // As when what covered part of it goes.
    const auto exposedAgain = [](ConfirmDialog& d) {
        QExposeEvent exposed(QRegion(d.allowButton()->geometry()));
        QCoreApplication::sendEvent(d.windowHandle(), &exposed);
    };
    struct Case {
        const char* name;
        std::function<void(ConfirmDialog&)> before;  // after it has settled once
        int after;                                   // milliseconds later
        Act allow;
        bool counts;
    } cases[] = {
        {"a click as it appears", {}, 0, click, false},
        {"a click 0.3 s after", {}, 300, click, false},
        {"the key just before 0.7 s", {}, 699, key, false},
        {"a click at 0.7 s", {}, 700, click, true},
        {"the key at 0.7 s", {}, 700, key, true},
        {"a press at 0.3 s let go after the wait", {}, 300, held, false},
        {"the key pressed at 0.3 s let go after the wait", {}, 300, heldKey, false},
        {"a press at 0.7 s held a while", {}, 700, held, true},
        {"a click as it comes to the front again", activatedAgain, 300, click, false},
        {"a click a moment after it came back", activatedAgain, 700, click, true},
        {"a click as it is shown again", shownAgain, 300, click, false},
        {"a click as part of it is exposed again", exposedAgain, 300, click, false},
        {"the key a moment after it was exposed again", exposedAgain, 700, key, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock time;
        ConfirmDialog dialog("unlock servers/db1/sudo for the terminal", time.clock());
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 60000));
        ASSERT_TRUE(comesIntoView(dialog, time));
        if (c.before) {
            time.advance(ConfirmDialog::settleMilliseconds);
            ASSERT_TRUE(dialog.settled());
            c.before(dialog);
            ASSERT_TRUE(comesIntoView(dialog, time));
            ASSERT_FALSE(dialog.settled());
        }
        time.advance(c.after);
        c.allow(dialog, time);
        EXPECT_EQ(dialog.isVisible(), !c.counts);
        EXPECT_EQ(dialog.result(), c.counts ? QDialog::Accepted : QDialog::Rejected);
        if (!c.counts) {
            // Waiting longer makes the same Allow count.
            time.advance(ConfirmDialog::settleMilliseconds);
            c.allow(dialog, time);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
    }
    // Hidden, it counts nothing until it has been shown again a moment;
    // Cancel never waits.
    ManualClock time;
    ConfirmDialog dialog("unlock servers/db1/sudo for the terminal", time.clock());
    dialog.show();
    ASSERT_TRUE(comesIntoView(dialog, time));
    time.advance(ConfirmDialog::settleMilliseconds);
    ASSERT_TRUE(dialog.settled());
    dialog.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.sight().since(); }, 60000));
    time.advance(ConfirmDialog::settleMilliseconds);
    EXPECT_FALSE(dialog.settled());
    dialog.show();
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// On an X server, whose clock stamps the input: a click made once the prompt
// had been mapped a good while, but before it was painted, does not allow
// when it is handled late, the prompt having stood still meanwhile (here the
// test holds its thread). The wait starts at the first paint, and the click
// is judged by when it was made. A click a moment after the paint allows.
TEST(ConfirmDialogOnX11, AClickBeforeTheFirstPaintNeverAllows)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb under with-xvfb";
    test::XServer x;
    ConfirmDialog dialog("unlock servers/db1/sudo for the terminal");
    dialog.show();
    xcb_flush(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    const quint32 window = quint32(dialog.winId());
    ASSERT_TRUE(test::eventually([&] { return x.viewable(window); }));
    const quint32 mapped = x.now();
    ASSERT_TRUE(x.waitFor(mapped + 2 * ConfirmDialog::settleMilliseconds));
    const QPoint origin = x.geometry(window).topLeft();
    const QPoint allow = dialog.allowButton()->geometry().center();
    const auto click = [&] {
        const quint32 now = x.now();
        x.button(window, origin, allow, true, now);
        x.button(window, origin, allow, false, now + 1);
    };
    click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.sight().since().has_value(); }, 60000));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            click();
            QApplication::processEvents();
            return dialog.result() == QDialog::Accepted;
        },
        60000));
}

TEST(ConfirmDialog, ShowsTheReasonAsPlainText)
{
    ConfirmDialog dialog("<b>not bold</b> reason");
    EXPECT_EQ(dialog.reasonText(), "<b>not bold</b> reason");
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

// The prompt in the app's colours, light and dark, for a person and for an
// unnamed agent, and as it first shows, Allow not yet counting; the pictures
// are left for a person to look at.
TEST(ConfirmDialog, WearsTheAppsTheme)
{
    const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
    QDir().mkpath(folder);
    const EntryName entry("servers/db1/sudo");
    const struct {
        QString name;
        Caller caller;
    } callers[] = {{"confirm", Caller::human()}, {"confirm-agent", Caller::detect({{"VEMRA_AGENT", "1"}}, false)}};
    const auto shoot = [&](ConfirmDialog& dialog, const QString& name, bool dark) {
        dialog.applyTheme(dark);
        QApplication::processEvents();
        const QImage image = dialog.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The window is the theme's surface, not the desktop's grey.
        EXPECT_EQ(image.pixelColor(4, 4).rgb(), views::theme::color(views::theme::Color::surface, dark).rgb());
        EXPECT_TRUE(image.save(folder + u'/' + name + (dark ? "-dark.png" : "-light.png")));
    };
    for (const auto& c : callers) {
        const QString reason = Reason::text(entry, Purpose::show(), c.caller, {"en"});
        ConfirmDialog dialog(reason);
        EXPECT_EQ(dialog.reasonText(), reason);
        dialog.show();
        if (c.name == "confirm") shoot(dialog, "confirm-settling", false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.allowButton()->property("settling").toBool(); }, 60000));
        for (bool dark : {false, true}) shoot(dialog, c.name, dark);
        dialog.hide();
    }
}

TEST(ConfirmDialog, ProgramRefusesWithoutADisplayOrReason)
{
    EXPECT_EQ(Subprocess::run(VEMRA_CONFIRM, {"reason"}, {{"PATH", "/usr/bin:/bin"}}).status, 1);
    EXPECT_EQ(Subprocess::run(VEMRA_CONFIRM, {}, {{"QT_QPA_PLATFORM", "offscreen"}}).status, 2);
}
