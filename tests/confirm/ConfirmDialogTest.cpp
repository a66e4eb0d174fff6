#include "app/views/Theme.h"
#include "confirm/ConfirmDialog.h"
#include "core/Reason.h"
#include "core/Subprocess.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vemra;

namespace {

// Runs the dialog modally and lets `act` answer it once it is up.
int answer(const std::function<void(ConfirmDialog&)>& act)
{
    ConfirmDialog dialog("Vemra wants to read servers/db1/sudo");
    QTimer::singleShot(0, &dialog, [&] { act(dialog); });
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
// unnamed agent; the pictures are left for a person to look at.
TEST(ConfirmDialog, WearsTheAppsTheme)
{
    const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
    QDir().mkpath(folder);
    const EntryName entry("servers/db1/sudo");
    const struct {
        QString name;
        Caller caller;
    } callers[] = {{"confirm", Caller::human()}, {"confirm-agent", Caller::detect({{"VEMRA_AGENT", "1"}}, false)}};
    for (const auto& c : callers) {
        const QString reason = Reason::text(entry, Purpose::show(), c.caller, {"en"});
        ConfirmDialog dialog(reason);
        EXPECT_EQ(dialog.reasonText(), reason);
        for (bool dark : {false, true}) {
            dialog.applyTheme(dark);
            dialog.show();
            QApplication::processEvents();
            const QImage image = dialog.grab().toImage();
            ASSERT_FALSE(image.isNull());
            // The window is the theme's surface, not the desktop's grey.
            EXPECT_EQ(image.pixelColor(4, 4).rgb(), views::theme::color(views::theme::Color::surface, dark).rgb());
            EXPECT_TRUE(image.save(folder + u'/' + c.name + (dark ? "-dark.png" : "-light.png")));
        }
        dialog.hide();
    }
}

TEST(ConfirmDialog, ProgramRefusesWithoutADisplayOrReason)
{
    EXPECT_EQ(Subprocess::run(VEMRA_CONFIRM, {"reason"}, {{"PATH", "/usr/bin:/bin"}}).status, 1);
    EXPECT_EQ(Subprocess::run(VEMRA_CONFIRM, {}, {{"QT_QPA_PLATFORM", "offscreen"}}).status, 2);
}
