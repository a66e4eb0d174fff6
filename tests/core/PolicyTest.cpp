#include "core/Caller.h"
#include "core/Glob.h"
#include "core/Policy.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

PolicyRule allow(const QString& pattern, std::optional<QString> command = std::nullopt)
{
    return {PolicyRule::Kind::allow, pattern, std::move(command)};
}

PolicyRule deny(const QString& pattern, std::optional<QString> command = std::nullopt)
{
    return {PolicyRule::Kind::deny, pattern, std::move(command)};
}

}  // namespace

TEST(Caller, DetectionOrder)
{
    struct Case {
        Environment env;
        bool tty;
        Caller expected;
    } cases[] = {
        {{}, true, Caller::human()},
        {{}, false, Caller::pipe()},
        {{{"VEMRA_AGENT", "1"}}, true, Caller::agent("agent")},
        {{{"VEMRA_AGENT", "builder"}}, true, Caller::agent("builder")},
        {{{"VEMRA_AGENT", " spaced "}}, false, Caller::agent(" spaced ")},
        {{{"VEMRA_AGENT", "builder"}, {"CLAUDECODE", "1"}}, true, Caller::agent("claude")},
        {{{"VEMRA_AGENT", "builder"}, {"CLAUDECODE", ""}}, true, Caller::agent("builder")},
        {{{"VEMRA_AGENT", ""}, {"CLAUDECODE", ""}}, false, Caller::pipe()},
    };
    for (const auto& c : cases) EXPECT_EQ(Caller::detect(c.env, c.tty), c.expected) << c.expected.name().toStdString();
    EXPECT_EQ(Caller::human().name(), "human");
    EXPECT_EQ(Caller::pipe().name(), "pipe");
    EXPECT_FALSE(Caller::pipe().isAgent());
    EXPECT_TRUE(Caller::agent("x").isAgent());
    EXPECT_NE(Caller::agent("x"), Caller::agent("y"));
}

TEST(Glob, Matching)
{
    struct Case {
        QString pattern, text;
        bool matches;
    } cases[] = {
        {"hosts/*/sudo", "hosts/web1/sudo", true},
        {"hosts/*/sudo", "hosts/a/b/sudo", false},
        {"recovery/**", "recovery/mail", true},
        {"recovery/**", "recovery/a/b", true},
        {"recovery/**", "recovery", false},
        {"**", "", true},
        {"**", "a/b/c", true},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"a.c", "abc", false},
        {"a+(b)[c]", "a+(b)[c]", true},
        {"***", "a/b", true},
        {"db*", "db1/x", false},
        {"Hosts/**", "hosts/a", false},
        {"caf\u00e9/*", "caf\u00e9/x", true},
        {"a\\d", "a\\d", true},
        {"**", "a\nb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glob::matches(c.pattern, c.text), c.matches) << c.pattern.toStdString() << " ~ " << c.text.toStdString();
}

TEST(Policy, ParsingSkipsWhatIsNoRule)
{
    const Policy p = Policy::parsing(
        "# comment\n"
        "  \t\n"
        "allow hosts/**\n"
        "Allow x\n"
        "permit y\n"
        "deny\n"
        "\t deny   a   b  c  d \n"
        "deny\tz\n"
        "allow w\r\n"
        "  # indented comment\n"
        "deny last");
    const std::vector<PolicyRule> expected{allow("hosts/**"), deny("a", "b"), allow("w"), deny("last")};
    EXPECT_EQ(p.rules, expected);
}

TEST(Policy, SaveAndLoad)
{
    TempDir dir;
    const QString file = dir.file("policy");
    EXPECT_TRUE(Policy::load(file).rules.empty());

    Policy().save(file);
    EXPECT_EQ(readFile(file), "");
    struct stat st {};
    ::stat(file.toUtf8().constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    Policy p({deny("hosts/*/sudo", "ssh"), allow("notes/wifi"), allow("a b"), allow("e", "")});
    p.save(file);
    EXPECT_EQ(readFile(file), "deny hosts/*/sudo ssh\nallow notes/wifi\nallow a b\nallow e \n");
    // Blanks split fields: "a b" becomes pattern a with command b; the empty command vanishes.
    const std::vector<PolicyRule> back{deny("hosts/*/sudo", "ssh"), allow("notes/wifi"), allow("a", "b"), allow("e")};
    EXPECT_EQ(Policy::load(file).rules, back);

    writeFile(file, "allow caf\xe9\n");
    ASSERT_EQ(Policy::load(file).rules.size(), 1u);
    EXPECT_EQ(Policy::load(file).rules[0].pattern, QString("caf") + QChar(0xFFFD));
}

TEST(Policy, Decisions)
{
    const Policy none;
    const Policy user({deny("hosts/*/sudo", "ssh"), allow("notes/wifi"), deny("db/**", "*"), allow("ci/**", "deploy")});
    struct Case {
        const Policy& policy;
        QString entry;
        std::optional<QString> command;
        bool allowed;
        PolicyRule rule;
    } cases[] = {
        {none, "notes/wifi", std::nullopt, false, deny("notes/**")},
        {none, "recovery/mail", "cat", false, deny("recovery/**")},
        {none, "hosts/web1/sudo", std::nullopt, true, allow("**")},
        {none, "recovery", std::nullopt, true, allow("**")},
        {user, "hosts/web1/sudo", "/usr/bin/ssh", false, deny("hosts/*/sudo", "ssh")},
        {user, "hosts/web1/sudo", "ssh", false, deny("hosts/*/sudo", "ssh")},
        {user, "hosts/web1/sudo", "scp", true, allow("**")},
        {user, "hosts/web1/sudo", std::nullopt, true, allow("**")},
        {user, "hosts/web1/sudo", "SSH", true, allow("**")},
        {user, "notes/wifi", std::nullopt, true, allow("notes/wifi")},
        {user, "notes/bank", std::nullopt, false, deny("notes/**")},
        {user, "db/main", std::nullopt, false, deny("db/**", "*")},
        {user, "db/main", "psql", false, deny("db/**", "*")},
        {user, "ci/token", "/opt/bin/deploy", true, allow("ci/**", "deploy")},
        {user, "recovery/x", "deploy", false, deny("recovery/**")},
    };
    for (const auto& c : cases) {
        const Policy::Decision d = c.policy.decision(c.entry, c.command);
        EXPECT_EQ(d.allowed, c.allowed) << c.entry.toStdString() << " " << c.command.value_or("-").toStdString();
        EXPECT_EQ(d.rule, c.rule) << c.entry.toStdString() << " " << c.command.value_or("-").toStdString();
    }
    const std::vector<PolicyRule> defaults{deny("recovery/**"), deny("notes/**"), allow("**")};
    EXPECT_EQ(Policy::defaultRules(), defaults);
}
