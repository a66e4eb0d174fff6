#include "support/QtPrint.h"

#include "cli/CommandLine.h"
#include "cli/SecretAccess.h"
#include "core/VemraError.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

namespace vemra::cli {
namespace {

TEST(RunArguments, VariablesStandardInputAndCommand)
{
    const RunArguments parsed = RunArguments::parse(
        {"-e", "TOKEN=api/token", "--env", "DB=hosts/db/password", "--stdin", "files/config", "--", "curl", "-e", "x"});
    ASSERT_EQ(parsed.variables.size(), 2u);
    EXPECT_EQ(parsed.variables[0].name, "TOKEN");
    EXPECT_EQ(parsed.variables[0].entry.value(), "api/token");
    EXPECT_EQ(parsed.variables[1].name, "DB");
    ASSERT_TRUE(parsed.standardInput);
    EXPECT_EQ(parsed.standardInput->value(), "files/config");
    // Options after the command belong to the command.
    EXPECT_EQ(parsed.command, QStringList({"curl", "-e", "x"}));
    EXPECT_EQ(RunArguments::parse({"-e", "T=a=b", "env"}).variables[0].entry.value(), "a=b");
}

TEST(RunArguments, BadArgumentsAreUsageErrors)
{
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"-e", "TOKEN=api/token"}, "no command given"},
        {{"-e", "TOKEN=api/token", "--"}, "no command given"},
        {{"--", "true"}, "no secret given: use -e NAME=ENTRY or --stdin ENTRY"},
        {{"-e"}, "-e needs an argument"},
        {{"-e", "api/token", "true"}, "-e takes NAME=ENTRY with a variable name, not \"api/token\""},
        {{"-e", "1X=api/token", "true"}, "-e takes NAME=ENTRY with a variable name, not \"1X=api/token\""},
        {{"--stdin", "a", "--stdin", "b", "cat"}, "--stdin may be given once"},
        {{"-x", "true"}, "unknown option for run: -x"},
    };
    for (const auto& c : cases) {
        const VemraError error = test::vemraErrorOf([&] { RunArguments::parse(c.arguments); });
        EXPECT_EQ(error.kind(), VemraError::Kind::usage) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(error.description(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(test::vemraErrorOf([] { RunArguments::parse({"-e", "T=../x", "true"}); }).kind(),
              VemraError::Kind::invalidName);
}

TEST(SSHArguments, AliasWithOptionalConfig)
{
    EXPECT_EQ(SSHArguments::parse({"web1"}).alias, "web1");
    EXPECT_FALSE(SSHArguments::parse({"web1"}).configFile);
    const SSHArguments withConfig = SSHArguments::parse({"-F", "/tmp/c", "web1"});
    EXPECT_EQ(withConfig.alias, "web1");
    EXPECT_EQ(withConfig.configFile, QString("/tmp/c"));
    for (const QStringList& bad : {QStringList{}, QStringList{"a", "b"}, QStringList{"-F", "c"}}) {
        EXPECT_EQ(test::vemraErrorOf([&] { SSHArguments::parse(bad); }).kind(), VemraError::Kind::usage);
    }
}

TEST(PreferredLanguages, FromTheLocaleVariables)
{
    const struct {
        Environment environment;
        QStringList languages;
    } cases[] = {
        {{{"LANGUAGE", "nl_BE:en"}, {"LANG", "en_US.UTF-8"}}, {"nl-BE", "en"}},
        {{{"LC_ALL", "nl_NL.UTF-8@euro"}, {"LANG", "en_US.UTF-8"}}, {"nl-NL"}},
        {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "nl_NL.UTF-8"}}, {"en-GB"}},
        {{{"LANG", "nl_NL.UTF-8"}}, {"nl-NL"}},
        {{{"LANGUAGE", ""}, {"LANG", "C.UTF-8"}}, {"C"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(preferredLanguages(c.environment), c.languages);
}

TEST(Presence, TerminalDisplayOrRefusal)
{
    const QString folder = "/opt/vemra/bin";
    const QString confirm = "/opt/vemra/bin/vemra-confirm";
    const Environment display{{"DISPLAY", ":1"}};
    const Environment wayland{{"WAYLAND_DISPLAY", "wayland-1"}};
    const Environment preset{{"AGE_PLUGIN_SE_PROMPT", "/bin/false"}};
    const Caller human = Caller::human(), agent = Caller::agent("claude");

    // A person on a terminal is asked there, display or not.
    Presence p = Presence::choose(display, human, true, folder);
    EXPECT_EQ(p.terminal, Age::Terminal::keep);
    EXPECT_FALSE(p.environment.contains(Presence::promptVariable));
    // Without a terminal, the display.
    for (const Environment& env : {display, wayland}) {
        p = Presence::choose(env, Caller::pipe(), false, folder);
        EXPECT_EQ(p.terminal, Age::Terminal::detach);
        EXPECT_EQ(p.environment.value(Presence::promptVariable), confirm);
    }
    // An agent never gets the terminal, even when there is one.
    p = Presence::choose(display, agent, true, folder);
    EXPECT_EQ(p.terminal, Age::Terminal::detach);
    EXPECT_EQ(p.environment.value(Presence::promptVariable), confirm);
    // A prompt program a person already chose is kept; an agent's is not.
    p = Presence::choose(preset, human, false, folder);
    EXPECT_EQ(p.environment.value(Presence::promptVariable), "/bin/false");
    EXPECT_EQ(p.terminal, Age::Terminal::detach);
    Environment agentPreset = preset;
    agentPreset.insert("DISPLAY", ":1");
    p = Presence::choose(agentPreset, agent, false, folder);
    EXPECT_EQ(p.environment.value(Presence::promptVariable), confirm);
    EXPECT_EQ(test::vemraErrorOf([&] { Presence::choose(preset, agent, false, folder); }).kind(), VemraError::Kind::noTTY);

    const VemraError none = test::vemraErrorOf([&] { Presence::choose({}, human, false, folder); });
    EXPECT_EQ(none.kind(), VemraError::Kind::noTTY);
    EXPECT_EQ(none.description(), "no terminal or display to confirm this read");
    const VemraError agentOnTerminal = test::vemraErrorOf([&] { Presence::choose({}, agent, true, folder); });
    EXPECT_EQ(agentOnTerminal.kind(), VemraError::Kind::noTTY);
    EXPECT_EQ(agentOnTerminal.description(),
              "no display to confirm this read: an agent's reads are confirmed on the display, never on a terminal");
}

}  // namespace
}  // namespace vemra::cli
