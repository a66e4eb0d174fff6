#include "support/Eventually.h"
#include "support/InstanceSocket.h"
#include "support/QtPrint.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <unistd.h>

namespace vemra::test {
namespace {

// A user's session without a runtime folder: a temporary folder, home and
// vault of the test's own.
QProcessEnvironment session(const TempDir& home)
{
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home.path());
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("TMPDIR", home.path());
    environment.insert("XDG_CONFIG_HOME", home.file("config"));
    environment.insert("PASSAGE_DIR", home.file("vault"));
    return environment;
}

void start(QProcess& process, const QProcessEnvironment& environment, const QStringList& arguments = {})
{
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VEMRA_APP), arguments);
    ASSERT_TRUE(process.waitForStarted());
}

// Waits, a minute at most, for `condition`; false when `process` ended first.
bool whileRunning(QProcess& process, const std::function<bool()>& condition)
{
    bool met = false;
    // QProcess learns of the end only while it waits for it.
    eventually([&] { return (met = condition()) || process.state() == QProcess::NotRunning || process.waitForFinished(0); });
    return met;
}

TEST(Launch, WithoutADisplaySaysSoInOneLine)
{
    TempDir home;
    QProcess app;
    start(app, session(home));
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_EQ(app.readAllStandardError(), "vemra-app: no display: set DISPLAY or WAYLAND_DISPLAY\n");
}

// A second start hands over to the first and ends; neither says anything,
// Qt's notice of a missing runtime folder included.
TEST(Launch, OneInstancePerUser)
{
    TempDir home;
    QProcessEnvironment environment = session(home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const QString runtime = home.file("runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    const QString socket = runtime + "/vemra-app";
    QProcess first;
    start(first, environment);
    // Ready once it answers as a later start asks it, not once its socket is there.
    ASSERT_TRUE(whileRunning(first, [&] { return answeringInstance(socket) == first.processId(); }))
        << first.readAllStandardError().toStdString();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFileInfo(runtime).permissions() & others);

    QProcess second;
    start(second, environment, {"--ignored-argument"});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), "");
    EXPECT_EQ(first.state(), QProcess::Running);

    // A dry run stands beside it: past the point where a start hands over, it
    // makes its throwaway vault and runs on.
    QProcess dryRun;
    start(dryRun, environment, {"--dry-run"});
    EXPECT_TRUE(whileRunning(dryRun, [&] {
        return !QDir(home.path()).entryList({"vemra-dry-run-*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    })) << dryRun.readAllStandardError().toStdString();
    EXPECT_FALSE(dryRun.waitForFinished(0));
    dryRun.kill();
    dryRun.waitForFinished();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    // (The offscreen platform says it cannot raise a window: it has none to raise.)
    EXPECT_FALSE(first.readAllStandardError().contains("QStandardPaths"));

    // The socket left behind by a killed instance is taken over.
    QProcess killed;
    start(killed, environment);
    ASSERT_TRUE(whileRunning(killed, [&] { return listening(pid_t(killed.processId())) == QStringList{socket}; }));
    killed.kill();
    killed.waitForFinished();
    QProcess next;
    start(next, environment);
    EXPECT_TRUE(whileRunning(next, [&] { return listening(pid_t(next.processId())) == QStringList{socket}; }))
        << next.readAllStandardError().toStdString();
    next.terminate();
    next.waitForFinished(60000);
    EXPECT_EQ(next.readAllStandardError(), "");
}

}  // namespace
}  // namespace vemra::test
