#include "OuterTerminal.h"
#include "core/ShellIntegration.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;

namespace {

const QByteArray block = ShellIntegration::block().toUtf8();

struct Rc {
    test::TempDir dir;
    QString path = dir.file(".zshrc");
    ShellIntegration shell {path};

    void write(const QByteArray& text, int mode = 0644) { test::writeFile(path, text, mode); }
    QByteArray read() const { return test::readFile(path); }
};

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(path.toUtf8().constData(), &st);
    return st.st_mode & 07777;
}

TEST(ShellIntegration, FreshFileHoldsExactlyTheBlock)
{
    Rc rc;
    EXPECT_FALSE(rc.shell.isInstalled());
    rc.shell.install();
    const QByteArray text = rc.read();
    EXPECT_EQ(text, block + "\n");
    EXPECT_EQ(text.size(), 398);
    EXPECT_EQ(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex(),
              "64680cf4065da7b92afef8d2bf0d5b4fb302f89b81c954a00395f1d99e6889ef");
    EXPECT_TRUE(rc.shell.isInstalled());
    EXPECT_FALSE(QFile::exists(rc.dir.file("..zshrc.vemra.tmp")));

    rc.shell.install();
    EXPECT_EQ(rc.read(), text);
}

// ShellIntegration::install with the default file of `loginShell`, in a child
// with HOME set to `home`; as uid 65534 when this runs as root, so that
// permissions hold.
SubprocessResult installForLoginShell(const QString& loginShell, const QString& home)
{
    QStringList command {QStringLiteral(VEMRA_TERMINAL_HELPER), "shell-install", "--login-shell", loginShell};
    if (::getuid() == 0) command = QStringList {"--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    const QString program = ::getuid() == 0 ? QStringLiteral("/usr/bin/setpriv") : command.takeFirst();
    return Subprocess::run(program, command, {{"PATH", "/usr/bin:/bin"}, {"HOME", home}});
}

}  // namespace

TEST(ShellIntegration, StartupFileFollowsTheLoginShell)
{
    EXPECT_EQ(ShellIntegration::startupFile("/bin/bash"), "~/.bashrc");
    EXPECT_EQ(ShellIntegration::startupFile("/usr/bin/bash"), "~/.bashrc");
    EXPECT_EQ(ShellIntegration::startupFile("/bin/zsh"), "~/.zshrc");
    EXPECT_EQ(ShellIntegration::startupFile("/usr/bin/fish"), "~/.zshrc");
    EXPECT_EQ(ShellIntegration::startupFile("/bin/sh"), "~/.zshrc");
}

// The block goes into the start-up file of the user's login shell and works
// there: valid syntax, and an interactive shell started on it has the function
// and the askpass settings.
TEST(ShellIntegration, BlockWorksInTheLoginShell)
{
    const struct {
        QString shell, file, describe, described;
    } shells[] = {
        {"/bin/zsh", ".zshrc", "whence -w ssh", "ssh: function"},
        {"/bin/bash", ".bashrc", "type -t ssh", "function"},
    };
    for (const auto& c : shells) {
        SCOPED_TRACE(c.shell.toStdString());
        test::TempDir home;
        ::chmod(home.path().toUtf8().constData(), 0777);
        const QString rc = home.file(c.file);
        test::writeFile(rc, "export BEFORE=1\n", 0666);
        const SubprocessResult installed = installForLoginShell(c.shell, home.path());
        ASSERT_EQ(installed.status, 0) << installed.stderrText().toStdString();
        EXPECT_EQ(test::readFile(rc), "export BEFORE=1\n\n" + block + "\n");

        const Environment env {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}, {"TERM", "dumb"}};
        const SubprocessResult check = Subprocess::run(c.shell, {"-n", rc}, env);
        EXPECT_EQ(check.status, 0) << check.stderrText().toStdString();

        const SubprocessResult shell = Subprocess::run(
            c.shell, {"-i", "-c", c.describe + "; echo $SSH_ASKPASS $SSH_ASKPASS_REQUIRE $BEFORE"}, env);
        EXPECT_EQ(shell.status, 0) << shell.stderrText().toStdString();
        EXPECT_EQ(shell.stdoutText(), c.described + "\nvemra-askpass force 1\n");

        // On a terminal, one alias goes to the vault's tool; an option to the real ssh.
        QDir(home.path()).mkdir("bin");
        test::writeFile(home.file("bin/vemra"), "#!/bin/sh\necho \"<<vemra $*>>\"\n", 0755);
        test::OuterTerminal terminal("/usr/bin/env",
                                     {"-i", "HOME=" + home.path(), "TERM=dumb",
                                      "PATH=" + home.file("bin") + ":/usr/bin:/bin", c.shell, "-i", "-c",
                                      "ssh web; ssh -V; echo '<<done>>'"});
        ASSERT_TRUE(terminal.waitFor("<<vemra ssh web>>"));
        ASSERT_TRUE(terminal.waitFor("OpenSSH"));
        ASSERT_TRUE(terminal.waitFor("<<done>>"));
        EXPECT_EQ(terminal.wait(), 0);

        // Not on a terminal, the function hands every call to the real ssh
        // (bash adds its notes on job control before it).
        const SubprocessResult version = Subprocess::run(c.shell, {"-i", "-c", "ssh -V"}, env);
        EXPECT_EQ(version.status, 0);
        EXPECT_TRUE(version.stderrText().contains("OpenSSH_")) << version.stderrText().toStdString();
    }
}

// A home the user may not write to: the start-up file stays as it was and the
// error names it.
TEST(ShellIntegration, ReadOnlyHomeIsReported)
{
    test::TempDir home;
    test::writeFile(home.file(".bashrc"), "export KEEP=1\n", 0644);
    ::chmod(home.path().toUtf8().constData(), 0555);
    const SubprocessResult r = installForLoginShell("/bin/bash", home.path());
    ::chmod(home.path().toUtf8().constData(), 0700);
    EXPECT_EQ(r.status, 100 + int(VemraError::Kind::io));
    EXPECT_EQ(r.stderrText(), "cannot write " + home.file(".bashrc") + ": Permission denied");
    EXPECT_EQ(test::readFile(home.file(".bashrc")), "export KEEP=1\n");
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {".bashrc"});
}

TEST(ShellIntegration, InstallAndRemoveKeepTheUsersText)
{
    struct Case {
        QByteArray before, installed, removed;
    };
    const Case cases[] = {
        {"export A=1\n\n\n", "export A=1\n\n" + block + "\n", "export A=1\n"},
        {"\n\nexport A=1", "export A=1\n\n" + block + "\n", "export A=1\n"},
        // Legacy lines go, indented or not; one followed by a comment stays.
        {"# vemra: ssh, ssh-add and git ask the vault for passphrases and passwords\n"
         "  export SSH_ASKPASS=vemra-askpass\t\n"
         "export SSH_ASKPASS_REQUIRE=force # mine\n"
         "alias x=y\n",
         "export SSH_ASKPASS_REQUIRE=force # mine\nalias x=y\n\n" + block + "\n",
         "export SSH_ASKPASS_REQUIRE=force # mine\nalias x=y\n"},
        // An old block is replaced where it stood.
        {"a\n" + ShellIntegration::begin().toUtf8() + "\nold\n" + ShellIntegration::end().toUtf8() + "\nb\n",
         "a\n\nb\n\n" + block + "\n", "a\n\nb\n"},
        // A begin marker without an end stays as text, also when the block
        // comes after it.
        {"a\n# >>> vemra >>>\nhalf\n", "a\n# >>> vemra >>>\nhalf\n\n" + block + "\n",
         "a\n# >>> vemra >>>\nhalf\n"},
    };
    for (const Case& c : cases) {
        Rc rc;
        rc.write(c.before);
        rc.shell.install();
        EXPECT_EQ(rc.read(), c.installed) << c.before.toStdString();
        EXPECT_TRUE(rc.shell.isInstalled());
        rc.shell.install();
        EXPECT_EQ(rc.read(), c.installed) << "again: " << c.before.toStdString();
        rc.shell.remove();
        EXPECT_EQ(rc.read(), c.removed) << c.before.toStdString();
    }

    Rc only;
    only.shell.install();
    only.shell.remove();
    EXPECT_EQ(only.read(), "");
    EXPECT_FALSE(only.shell.isInstalled());

    Rc reversed;
    reversed.write("# <<< vemra <<<\n# >>> vemra >>>\n");
    EXPECT_TRUE(reversed.shell.isInstalled());

    Rc missing;
    missing.shell.remove();
    EXPECT_FALSE(QFile::exists(missing.path));
}

TEST(ShellIntegration, KeepsModeAndWritesThroughALink)
{
    Rc rc;
    QDir(rc.dir.path()).mkdir("dotfiles");
    const QString target = rc.dir.file("dotfiles/zshrc");
    test::writeFile(target, "export T=1\n", 0600);
    ASSERT_TRUE(QFile::link(target, rc.path));

    rc.shell.install();
    EXPECT_TRUE(QFileInfo(rc.path).isSymLink());
    EXPECT_EQ(test::readFile(target), "export T=1\n\n" + block + "\n");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_FALSE(QFile::exists(rc.dir.file("dotfiles/..zshrc.vemra.tmp")));
    EXPECT_FALSE(QFile::exists(rc.dir.file("dotfiles/.zshrc.vemra.tmp")));

    rc.shell.remove();
    EXPECT_TRUE(QFileInfo(rc.path).isSymLink());
    EXPECT_EQ(test::readFile(target), "export T=1\n");
    EXPECT_EQ(modeOf(target), 0600u);
}

// Text that cannot be read is never taken for an empty file.
TEST(ShellIntegration, UnreadableOrNonUtf8FileIsLeftAlone)
{
    Rc bad;
    const QByteArray latin1("export NAME=Jos\xe9\n");
    bad.write(latin1);
    EXPECT_FALSE(bad.shell.isInstalled());
    try {
        bad.shell.install();
        FAIL();
    } catch (const VemraError& e) {
        EXPECT_EQ(e, VemraError::io("cannot read " + bad.path + ": not valid UTF-8"));
    }
    bad.shell.remove();
    EXPECT_EQ(bad.read(), latin1);

    // A folder in its place: opening works, reading fails.
    Rc folder;
    QDir(folder.dir.path()).mkdir(".zshrc");
    try {
        folder.shell.install();
        FAIL();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.kind(), VemraError::Kind::io);
        EXPECT_TRUE(e.text().startsWith("cannot read " + folder.path + ": ")) << e.text().toStdString();
    }
    folder.shell.remove();
    EXPECT_TRUE(QFileInfo(folder.path).isDir());
}

// As a user who may not read the file (root would read it anyway).
TEST(ShellIntegration, FileTheUserCannotReadIsReported)
{
    Rc rc;
    ::chmod(rc.dir.path().toUtf8().constData(), 0777);
    rc.write("export TOKEN=x\n", 0000);
    QStringList command {QStringLiteral(VEMRA_TERMINAL_HELPER), "shell-install", rc.path};
    if (::getuid() == 0) command = QStringList {"--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    const QString program = ::getuid() == 0 ? QStringLiteral("/usr/bin/setpriv") : command.takeFirst();
    const SubprocessResult r = Subprocess::run(program, command, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.status, 100 + int(VemraError::Kind::io));
    EXPECT_EQ(r.stderrText(), "cannot read " + rc.path + ": Permission denied");
    ::chmod(rc.path.toUtf8().constData(), 0600);
    EXPECT_EQ(rc.read(), "export TOKEN=x\n");
}
