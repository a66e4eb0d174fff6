#include "support/QtPrint.h"

#include "support/TempDir.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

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

// Waits for `path` to appear; false if the program ended first.
bool waitForFile(const QString& path, QProcess& process)
{
    for (int i = 0; i < 600; ++i) {
        if (QFileInfo::exists(path)) return true;
        if (process.state() == QProcess::NotRunning) return false;
        process.waitForFinished(100);
    }
    return false;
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
    QProcess first;
    start(first, environment);
    ASSERT_TRUE(waitForFile(runtime + "/vemra-app", first)) << first.readAllStandardError().toStdString();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFileInfo(runtime).permissions() & others);

    QProcess second;
    start(second, environment, {"--ignored-argument"});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), "");
    EXPECT_EQ(first.state(), QProcess::Running);

    // A dry run stands beside it.
    QProcess dryRun;
    start(dryRun, environment, {"--dry-run"});
    EXPECT_FALSE(dryRun.waitForFinished(3000));
    dryRun.kill();
    dryRun.waitForFinished();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    // (The offscreen platform says it cannot raise a window: it has none to raise.)
    EXPECT_FALSE(first.readAllStandardError().contains("QStandardPaths"));

    // The socket left behind by a killed instance is taken over.
    QProcess killed;
    start(killed, environment);
    ASSERT_TRUE(waitForFile(runtime + "/vemra-app", killed));
    killed.kill();
    killed.waitForFinished();
    QProcess next;
    start(next, environment);
    EXPECT_FALSE(next.waitForFinished(3000)) << next.readAllStandardError().toStdString();
    next.terminate();
    next.waitForFinished(60000);
    EXPECT_EQ(next.readAllStandardError(), "");
}

}  // namespace
}  // namespace vemra::test
