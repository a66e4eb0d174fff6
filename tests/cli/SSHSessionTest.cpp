/*
 * Runs the installed vemra ssh command end to end against a real sshd on a free loopback port,
 * using throwaway host and client keys, so that the remote login prompts for a sudo password. The
 * fixture writes every key, the known_hosts line and both configurations into one temporary
 * folder. It then starts sshd, waits until it accepts connections, and only then stores the vault
 * entry that the tool offers to type. command() builds an env -i invocation that carries only the
 * tool environment. The test runs it in an outer terminal once per way of answering the offer,
 * then reads the audit log after all the runs.
 */
#include "support/QtPrint.h"

#include "Installed.h"

#include "core/Audit.h"
#include "core/OuterTerminal.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vemra::test {
namespace {

// Because the zeroed address leaves sin_port at 0, the bind makes the kernel choose an unused
// loopback port; getsockname reads back which one, and the socket is closed before sshd binds that
// same number.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // True only if something is listening on the port right now; a refused connection gives false,
    // so polling this shows when sshd has started.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

void keygen(const QString& file)
{
    // ASSERT_EQ in a void helper returns from keygen only, so the caller carries on with the test
    // already failed; -q keeps ssh-keygen quiet, and the key lands in file and file.pub.
    ASSERT_EQ(Subprocess::run("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", file}, processEnvironment())
                  .status,
              0);
}

// A real sshd on a loopback port with its own keys and configuration; the
// login runs a script that asks for a sudo password and exits 7.
class SSHSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() == 0) QDir().mkpath("/run/sshd");  // sshd's privilege separation folder
        // The login name of the effective user goes into ssh_config's User, so the client logs in
        // as whoever runs the test, to the sshd that the same user started.
        const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        port = freePort();
        keygen(dir.file("host_key"));
        keygen(dir.file("client_key"));
        writeFile(dir.file("authorized_keys"), readFile(dir.file("client_key.pub")));
        writeFile(dir.file("known_hosts"),
                  QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + readFile(dir.file("host_key.pub")));
        writeFile(dir.file("remote.sh"),
                  "#!/bin/sh\n"
                  // As sudo does: echo off before the prompt shows.
                  "stty -echo\n"
                  "printf '[sudo] password for tester: '\n"
                  "IFS= read -r answer\n"
                  "stty echo\n"
                  "echo\n"
                  "if [ \"$answer\" = 'sudo-secret-9' ]; then echo SUDO-OK; else echo SUDO-WRONG; fi\n"
                  "exit 7\n",
                  0755);
        // ForceCommand makes every login run remote.sh whatever the client asks. With password and
        // keyboard-interactive logins off, only the client key in authorized_keys gets in.
        // StrictModes no lets sshd use files in the temporary folder without checking their
        // ownership and modes.
        writeFile(dir.file("sshd_config"), QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\n"
                                                          "AuthorizedKeysFile %3\nPidFile none\nUsePAM no\n"
                                                          "StrictModes no\nPasswordAuthentication no\n"
                                                          "KbdInteractiveAuthentication no\n"
                                                          "PermitRootLogin prohibit-password\nForceCommand %4\n")
                                                   .arg(port)
                                                   .arg(dir.file("host_key"), dir.file("authorized_keys"),
                                                        dir.file("remote.sh"))
                                                   .toUtf8());
        // web1 is an alias for the loopback sshd. RequestTTY force gives remote.sh a terminal,
        // which its stty calls need. IdentitiesOnly and GlobalKnownHostsFile /dev/null keep the
        // user's own keys and known hosts out of the connection.
        writeFile(dir.file("ssh_config"), QStringLiteral("Host web1\n  HostName 127.0.0.1\n  Port %1\n  User %2\n"
                                                         "  IdentityFile %3\n  IdentitiesOnly yes\n"
                                                         "  UserKnownHostsFile %4\n  GlobalKnownHostsFile /dev/null\n"
                                                         "  StrictHostKeyChecking yes\n  RequestTTY force\n"
                                                         "  LogLevel ERROR\n")
                                                  .arg(port)
                                                  .arg(user, dir.file("client_key"), dir.file("known_hosts"))
                                                  .toUtf8());
        // -D keeps sshd in the foreground as a child of the test, and -E sends its log to
        // sshd.log, which the assertion below quotes if sshd fails to start.
        sshd = std::make_unique<Started>("/usr/sbin/sshd",
                                         QStringList{"-D", "-E", dir.file("sshd.log"), "-f", dir.file("sshd_config"), "-o", "LogLevel=ERROR"},
                                         processEnvironment());
        // For as long as it runs: a loaded machine may take a while to start it.
        eventually([&] { return accepts(port) || !sshd->running(); });
        ASSERT_TRUE(accepts(port)) << "sshd did not start: " << readFile(dir.file("sshd.log")).toStdString();
        // The entry name matches the host alias web1, and the stored value without its trailing
        // newline is the one answer remote.sh accepts.
        vault.store().write(EntryName("hosts/web1/sudo"), Secret(toBytes(QByteArrayView("sudo-secret-9\n"))), {});
    }

    QStringList command() const
    {
        // env -i clears the inherited environment, so the tool sees only the variables from
        // toolEnvironment, which point at the test vault and a home inside the temporary folder,
        // plus TERM.
        QStringList args{"-i"};
        const Environment env = toolEnvironment(vault.root(), dir.file("home"));
        for (auto it = env.begin(); it != env.end(); ++it) args << it.key() + "=" + it.value();
        return args << "TERM=xterm" << installed("vemra") << "ssh" << "-F" << dir.file("ssh_config") << "web1";
    }

    TempDir dir;
    TestVault vault;
    int port = 0;
    std::unique_ptr<Started> sshd;
};

TEST_F(SSHSession, TypesTheSudoEntryAndReturnsSshStatus)
{
    // This is the offer vemra prints when the remote prompt asks for this host's password; each
    // run waits for it before typing anything.
    const QByteArray offer = "[vemra] type the password from hosts/web1/sudo? [y/N] ";
    // Accepting the offer ("y" or Ctrl-]), and declining it ("n" or Enter) and then pressing Ctrl-].
    const QList<QList<QByteArray>> answers{{"y"}, {"\x1d"}, {"n", "\x1d"}, {"\r", "\x1d"}};
    // Each answer gets a fresh terminal and login, and all four must end with the password typed,
    // so each run leaves one audit record.
    for (const QList<QByteArray>& keys : answers) {
        OuterTerminal terminal("/usr/bin/env", command());
        ASSERT_TRUE(terminal.waitFor(offer)) << terminal.output().toStdString();
        for (const QByteArray& key : keys) terminal.type(key);
        ASSERT_TRUE(terminal.waitFor("SUDO-OK")) << terminal.output().toStdString();
        // remote.sh exits 7, so this checks that the remote status comes back through vemra
        // unchanged.
        EXPECT_EQ(terminal.wait(), 7);
        // Echo is off on the remote side, so the secret must not appear anywhere in what the
        // terminal showed.
        EXPECT_FALSE(terminal.output().contains("sudo-secret-9"));
    }
    // Asking for up to 10 records leaves room for extra records to show up beyond the four runs.
    const auto records = Audit(vault.paths()).records(10);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].caller, "human");
    EXPECT_EQ(records[0].verb, "ssh");
    EXPECT_EQ(records[0].entry, "hosts/web1/sudo");
    // The command is recorded as ssh and its arguments, without the path of the installed binary.
    EXPECT_EQ(records[0].command, "ssh -F " + dir.file("ssh_config") + " web1");
    EXPECT_EQ(records[0].result, "cli");
}

}  // namespace
}  // namespace vemra::test
