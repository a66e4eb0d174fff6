#include "confirm/ConfirmDialog.h"
#include "core/Subprocess.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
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
    EXPECT_EQ((dialog.findChild<QLabel*>()->textFormat()), Qt::PlainText);
}

TEST(ConfirmDialog, ProgramRefusesWithoutADisplayOrReason)
{
    EXPECT_EQ(Subprocess::run(VEMRA_CONFIRM, {"reason"}, {{"PATH", "/usr/bin:/bin"}}).status, 1);
    EXPECT_EQ(Subprocess::run(VEMRA_CONFIRM, {}, {{"QT_QPA_PLATFORM", "offscreen"}}).status, 2);
}
