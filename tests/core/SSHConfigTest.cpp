/*
 * Checks SSHConfig. parse collects literal Host names and IdentityFile values from ssh
 * configuration text, and load reads the config file under home's .ssh folder and follows its
 * Include lines. Host patterns with wildcards or '!' and the catch-all are dropped, and keywords
 * match in any case, with a space or '=' between keyword and value.
 */
#include "core/SSHConfig.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vemra;

TEST(SSHConfig, ReadsHostsAndKeysWordByWord)
{
    const SSHConfig c = SSHConfig::parse("Host web1 db-* !old app?\n"
                                         "Host *\n"
                                         "HOST beta\n"
                                         "  host=Alpha\n"
                                         "\tHost = alpha web1\n"
                                         "# Host commented\n"
                                         "Host web2 # production\n"
                                         "Host\n"
                                         "IdentityFile ~/.ssh/id_a ~/.ssh/id_b\n"
                                         "identityfile=/home/u/.ssh/id_a\n"
                                         "IdentityFile ~/.ssh/id_a\n"
                                         "Match host x\n"
                                         "HostName web1.example.org\n",
                                         "/nonexistent-home");
    // "web1" appears once although it is named twice, while "Alpha" and "alpha" are both kept. A
    // '#' after a value is read as more words. Bare "Host", Match and HostName lines add nothing.
    EXPECT_EQ(c.hosts, QStringList({"web1", "beta", "Alpha", "alpha", "web2", "#", "production"}));
    // Only the first word of an IdentityFile line is taken, and a repeated value is kept once.
    EXPECT_EQ(c.identityFiles, QStringList({"~/.ssh/id_a", "/home/u/.ssh/id_a"}));
}

// Include paths resolve from .ssh, expand '~' and globs, and skip missing files and unmatched
// patterns. A file already read is not read again, so the self-include and the 10-a/20-b cycle
// end.
TEST(SSHConfig, LoadFollowsIncludesOnceEachAndSortsHosts)
{
    test::TempDir home;
    QDir(home.path()).mkpath(".ssh/config.d/more");
    QDir(home.path()).mkpath("keys");
    const QString ssh = home.file(".ssh");
    test::writeFile(ssh + "/config", "Host beta\n"
                                     "Include config.d/*\n"
                                     "Include config\n"  // itself
                                     "Include ~/keys/[a-z]*.conf /no/such/file nomatch-*\n"
                                     "Host zeta\n");
    test::writeFile(ssh + "/config.d/10-a", "Host Alpha\nInclude more/x ../config.d/20-b\n");
    test::writeFile(ssh + "/config.d/20-b", "Host alpha\nInclude 10-a\n");  // a cycle back
    test::writeFile(ssh + "/config.d/more/x", "Host gamma beta\nIdentityFile ~/.ssh/id_x\n");
    test::writeFile(home.file("keys/k.conf"), "IdentityFile ~/.ssh/id_k\nIdentityFile ~/.ssh/id_x\n");
    test::writeFile(ssh + "/config.d/30-bad", QByteArray("Host ok\xff\n", 8));

    const SSHConfig c = SSHConfig::load(home.path());
    // Hosts come out sorted with "beta" listed once. The invalid byte in 30-bad reads as U+FFFD.
    EXPECT_EQ(c.hosts, QStringList({"Alpha", "alpha", "beta", "gamma", QStringLiteral("ok\uFFFD"), "zeta"}));
    // Identity files stay in reading order, not sorted. id_x from more/x comes first, and its
    // repeat in k.conf is dropped.
    EXPECT_EQ(c.identityFiles, QStringList({"~/.ssh/id_x", "~/.ssh/id_k"}));
    // What a reader watches for changes: each file read, once, in reading order.
    EXPECT_EQ(c.files, QStringList({ssh + "/config", ssh + "/config.d/10-a", ssh + "/config.d/more/x",
                                    ssh + "/config.d/20-b", ssh + "/config.d/30-bad", home.file("keys/k.conf")}));

    test::TempDir empty;
    // With no config file, load returns a default-constructed SSHConfig.
    EXPECT_EQ(SSHConfig::load(empty.path()), SSHConfig());
}
