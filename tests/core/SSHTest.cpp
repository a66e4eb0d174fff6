/*
 * Checks SSH::resolve, which runs the ssh client found on the given PATH as "ssh -G" and reads the
 * printed settings into an SSHTarget. It also checks aliasName and controlByte. The first test
 * drives the real client with a written config file. The others put a script named ssh on PATH
 * that prints chosen output or records that it ran.
 */
#include "core/SSH.h"
#include "core/VemraError.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vemra;

// Real ssh, pointed at a test configuration (the user's own is never read).
TEST(SSH, ResolvesAnAliasWithTheRealClient)
{
    test::TempDir home;
    test::writeFile(home.file("id_a"), "key");
    test::writeFile(home.file("id_c"), "key");
    const QString config = home.file("config");
    // The Include line and the "~/id_c" entry rely on HOME pointing at the temporary folder.
    test::writeFile(config, QStringLiteral("Include %1/extra\n"
                                           "Host web\n"
                                           "  HostName 10.0.0.5\n"
                                           "  Port 2222\n"
                                           "  IdentityFile %1/id_a\n"
                                           "  IdentityFile %1/missing\n"
                                           "  IdentityFile ~/id_c\n")
                                .arg(home.path())
                                .toUtf8());
    test::writeFile(home.file("extra"), "Host web\n  User deploy\n");
    const Environment env {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}};

    // The port and hostname come from the config, and the identity file that doesn't exist is
    // dropped. The "~/id_c" entry is kept in the form the client printed.
    const SSHTarget t = SSH::resolve("ops@web", env, config);
    EXPECT_EQ(t.alias, "ops@web");
    EXPECT_EQ(t.hostname, "10.0.0.5");
    EXPECT_EQ(t.user, QString("ops"));  // the user in the alias beats the configuration
    EXPECT_EQ(t.port, QString("2222"));
    EXPECT_EQ(t.identityFiles, QStringList({home.file("id_a"), "~/id_c"}));
    EXPECT_EQ(t.aliasName(), "web");

    const SSHTarget plain = SSH::resolve("web", env, config);
    EXPECT_EQ(plain.user, QString("deploy"));

    // An unknown option makes the client fail, and its error output follows the fixed prefix in
    // the message.
    test::writeFile(config, "Host web\n  Bogus yes\n");
    const VemraError e = test::vemraErrorOf([&] { SSH::resolve("web", env, config); });
    EXPECT_EQ(e.kind(), VemraError::Kind::ssh);
    EXPECT_TRUE(e.text().startsWith("ssh -G web failed: ")) << e.text().toStdString();
    EXPECT_TRUE(e.text().contains("Bad configuration option")) << e.text().toStdString();
}

// An argument starting with '-' is refused before any client is started; the marker file proves
// the script never ran.
TEST(SSH, RefusesOptionsAndAMissingClient)
{
    test::TempDir dir;
    const QString marker = dir.file("ran");
    test::writeFile(dir.file("ssh"), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8(), 0755);
    const Environment env {{"PATH", dir.path()}};
    EXPECT_EQ(test::vemraErrorOf([&] { SSH::resolve("-oProxyCommand=x", env); }),
              VemraError::usage("the first argument must be an ssh alias or host, not an option"));
    EXPECT_FALSE(QFileInfo::exists(marker));

    EXPECT_EQ(test::vemraErrorOf([&] { SSH::resolve("web", {{"PATH", dir.file("nothing-here")}}); }),
              VemraError::missingTool("ssh"));
}

// Output shapes the real client does not produce, through a stand-in that
// prints them.
TEST(SSH, ReadsTheClientsOutputLineByLine)
{
    // The script's output shows the parsing rules. A later hostname line replaces an earlier one,
    // and the value is the rest of the line after the first space. Empty lines, a lone word and a
    // key in other case are ignored, and a listed identity file that doesn't exist is dropped.
    test::TempDir dir;
    test::writeFile(dir.file("one"), "");
    test::writeFile(dir.file("three"), "");
    test::writeFile(dir.file("ssh"),
                    QStringLiteral("#!/bin/sh\n"
                                   "printf 'hostname first\\n\\n  hostname second host\\nidentityfile %1/one\\n'\n"
                                   "printf 'identityfile %1/two\\nidentityfile %1/three\\nport 22\\nlonely\\n'\n"
                                   "printf 'user  spaced\\nHostName upper\\n'\n")
                        .arg(dir.path())
                        .toUtf8(),
                    0755);
    const SSHTarget t = SSH::resolve("box", {{"PATH", dir.path()}});
    EXPECT_EQ(t.hostname, "second host");
    EXPECT_EQ(t.identityFiles, QStringList({dir.file("one"), dir.file("three")}));
    EXPECT_EQ(t.port, QString("22"));
    // Only one separator space is removed, so the second one stays in the value.
    EXPECT_EQ(t.user, QString(" spaced"));

    test::writeFile(dir.file("ssh"), "#!/bin/sh\necho 'user x'\n", 0755);
    // Output without a hostname line is an error even when the client exits normally.
    EXPECT_EQ(test::vemraErrorOf([&] { SSH::resolve("box", {{"PATH", dir.path()}}); }),
              VemraError::ssh("ssh -G box returned no hostname"));
    test::writeFile(dir.file("ssh"), "#!/bin/sh\necho '  no such host  ' >&2\nexit 255\n", 0755);
    // On a nonzero exit the client's error output, trimmed, follows the fixed prefix.
    EXPECT_EQ(test::vemraErrorOf([&] { SSH::resolve("box", {{"PATH", dir.path()}}); }),
              VemraError::ssh("ssh -G box failed: no such host"));
}

TEST(SSH, AliasNameAndControlBytes)
{
    // aliasName keeps the part after the last '@'. When that part is empty, as in "ops@", the part
    // before is used, and a lone "@" stays whole.
    const std::pair<QString, QString> names[] = {{"web", "web"}, {"ops@web", "web"}, {"ops@", "ops"},
                                                 {"a@b@c", "c"},  {"@", "@"},          {"", ""}};
    for (const auto& [alias, name] : names) EXPECT_EQ((SSHTarget {alias, "h", {}, {}, {}}.aliasName()), name);

    // The byte is the low five bits of the key's first character: 'c' is 0x63, giving 3; ']' is
    // 0x5D, giving 29; '1' is 0x31, giving 17; a space gives 0. An empty key or a character
    // outside ASCII gives none.
    const std::pair<QString, std::optional<std::uint8_t>> keys[] = {
        {"c", 3}, {"C", 3}, {"]", 29}, {"1", 17}, {" ", 0}, {"ctrl", 3}, {"", std::nullopt}, {"é", std::nullopt}};
    for (const auto& [key, byte] : keys) EXPECT_EQ(SSH::controlByte(key), byte) << key.toStdString();
}
