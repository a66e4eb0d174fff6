/*
 * Tests who the caller is taken to be, how glob patterns match entry names, and how a rules file
 * of allow and deny lines is parsed, saved, replaced and applied. Parsing keeps every line in
 * place: good lines become rules, comments and blank lines keep their positions, and bad lines are
 * kept byte for byte while the first fault becomes the problem. Loading refuses folders, pipes,
 * links and files over the size bound; saving refuses what would not read back, and saveOver
 * writes only over the file as it was read. A decision weighs the user's rules before the
 * defaults.
 */
#include "core/Caller.h"
#include "core/Glob.h"
#include "core/Policy.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

// A rule made without a command applies whatever command is asked for, or none, as the Decisions
// cases show.
PolicyRule allow(const QString& pattern, std::optional<QString> command = std::nullopt)
{
    return {PolicyRule::Kind::allow, pattern, std::move(command)};
}

PolicyRule deny(const QString& pattern, std::optional<QString> command = std::nullopt)
{
    return {PolicyRule::Kind::deny, pattern, std::move(command)};
}

}  // namespace

// An agent is detected before the terminal is looked at: a non-empty CLAUDECODE wins and names the
// agent claude, then a non-empty VEMRA_AGENT names it, with 1 standing for the name agent and any
// other value kept as written, spaces included; empty values count as unset. With neither, a
// terminal means a human and no terminal a pipe.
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
    // The expected caller's name is streamed so a failing case says which one it was.
    for (const auto& c : cases) EXPECT_EQ(Caller::detect(c.env, c.tty), c.expected) << c.expected.name().toStdString();
    EXPECT_EQ(Caller::human().name(), "human");
    EXPECT_EQ(Caller::pipe().name(), "pipe");
    EXPECT_FALSE(Caller::pipe().isAgent());
    EXPECT_TRUE(Caller::agent("x").isAgent());
    // Agents with different names are different callers.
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
        {"*", "a\nb", true},
        {"***", "a\nb", true},
        {"**", "a\rb", true},
        {"a?c", "a\U0001F600c", true},
        {"a??c", "a\U0001F600c", false},
        {"a\U0001F600c", "a\U0001F600c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glob::matches(c.pattern, c.text), c.matches) << c.pattern.toStdString() << " ~ " << c.text.toStdString();
}

// Patterns that make a backtracking matcher give up (and so fail open) are
// answered like any other.
TEST(Glob, PathologicalPatterns)
{
    // The numbers decide the answers: 24 copies of **a need 24 a letters, so 41 match, also past a
    // slash, while 23 do not; 40 copies of *a need 40 in one segment, so 41 match but two runs of
    // 20 split by a slash do not; 20000 x letters hold no slash for the final one.
    const QString a41(41, u'a');
    const struct {
        QString pattern, text;
        bool matches;
    } cases[] = {
        {QStringLiteral("**a").repeated(24), a41, true},
        {QStringLiteral("**a").repeated(24), "web/" + QString(37, u'a'), true},
        {QStringLiteral("**a").repeated(24), QString(23, u'a') + QString(18, u'b'), false},
        {QStringLiteral("**a").repeated(24) + "b", a41, false},
        {QStringLiteral("*a").repeated(40), a41, true},
        {QStringLiteral("*a").repeated(40), QString(20, u'a') + "/" + QString(20, u'a'), false},
        {QStringLiteral("?*").repeated(200) + "/", QString(20000, u'x'), false},
        {QStringLiteral("**/").repeated(100) + "x", QStringLiteral("a/").repeated(5000) + "x", true},
        {QStringLiteral("**/").repeated(100) + "x", QStringLiteral("a/").repeated(5000) + "y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glob::matches(c.pattern, c.text), c.matches)
            << c.pattern.left(40).toStdString() << " ~ " << c.text.left(40).toStdString();

    // The deny rule decides; nothing falls through to "allow **".
    const PolicyRule rule = deny(QStringLiteral("**a").repeated(24));
    // Decision pairs the verdict with the deciding rule, so both are compared.
    EXPECT_EQ(Policy({rule}).decision(a41, std::nullopt), (Policy::Decision{false, rule}));
}

TEST(Policy, EveryLineIsARuleACommentOrAProblem)
{
    // Only ASCII blanks and tabs separate words, so the no-break space cases must be bad lines.
    const QByteArray nbsp = "\xc2\xa0";
    // The malformed cases cover a keyword not in lower case or unknown, a missing pattern, a
    // trailing comment, four words, a null byte, a control character, bytes that are not UTF-8, a
    // pattern ending or beginning with a slash, beginning with a dot or holding an empty segment,
    // and a command given as a path. Tabs, CRLF or CR endings and extra blanks around words still
    // give a rule.
    const struct {
        QByteArray text;
        std::optional<PolicyRule> rule;  // none: malformed
    } cases[] = {
        {"Deny hosts/**", std::nullopt},
        {"DENY hosts/**", std::nullopt},
        {"permit x", std::nullopt},
        {"deny", std::nullopt},
        {"deny hosts/** # no ssh", std::nullopt},
        {"deny a b c d", std::nullopt},
        {"deny hosts/** #", std::nullopt},
        {"deny" + nbsp + "hosts/**", std::nullopt},
        {"deny hosts" + nbsp + "x/**", std::nullopt},
        {QByteArray("deny hos\0ts/**", 14), std::nullopt},
        {"deny hosts/** s\x1bsh", std::nullopt},
        {"deny caf\xe9/**", std::nullopt},
        {"deny notes/wif\xc3", std::nullopt},
        {"deny notes/wif\xe2\x82", std::nullopt},
        {"deny hosts/", std::nullopt},
        {"deny /hosts/**", std::nullopt},
        {"deny a//b", std::nullopt},
        {"deny .ssh/**", std::nullopt},
        {"deny hosts/** /usr/bin/ssh", std::nullopt},
        {"deny\thosts/**", deny("hosts/**")},
        {"deny hosts/**\r\n", deny("hosts/**")},
        {"deny hosts/**\r", deny("hosts/**")},
        {" \t deny   hosts/**  \t", deny("hosts/**")},
        {"allow hosts/*/sudo ssh", allow("hosts/*/sudo", "ssh")},
        {"allow db/** *", allow("db/**", "*")},
        {"allow caf\xc3\xa9/?x", allow("caf\u00e9/?x")},
    };
    TempDir dir;
    const QString file = dir.file("policy");
    for (const auto& c : cases) {
        const std::string what = c.text.toStdString();
        // The line between a comment and a good rule, as a hand edit leaves it.
        const Policy p = Policy::parsing("# rules\n\n  # indented\nallow keep/**\n" + c.text + "\ndeny last\n");
        std::vector<PolicyRule> expected{allow("keep/**")};
        if (c.rule) expected.push_back(*c.rule);
        expected.push_back(deny("last"));
        EXPECT_EQ(p.rules, expected) << what;
        EXPECT_EQ(p.problem.has_value(), !c.rule) << what;
        if (p.problem) {
            EXPECT_TRUE(p.problem->startsWith("line 5 (\"")) << p.problem->toStdString();
            // Control characters in the quoted line are escaped, so the message holds none below
            // 0x20.
            EXPECT_FALSE(std::any_of(p.problem->begin(), p.problem->end(), [](QChar ch) { return ch.unicode() < 0x20; }))
                << p.problem->toStdString();
        }
        if (c.rule) {
            EXPECT_TRUE(p.badLines.empty()) << what;
            continue;
        }
        // The bad line is kept byte for byte, and saved back in its place.
        ASSERT_EQ(p.badLines.size(), 1u) << what;
        EXPECT_EQ(p.badLines[0].text, c.text);
        EXPECT_EQ(p.badLines[0].after, 1u);
        EXPECT_TRUE(p.problem->endsWith(": " + p.badLines[0].fault)) << p.problem->toStdString();
        p.save(file);
        // Saving writes the rules and the kept bad line back in their order, so the file comes
        // back byte for byte.
        EXPECT_EQ(readFile(file), "# rules\n\n  # indented\nallow keep/**\n" + c.text + "\ndeny last\n");
        const Policy back = Policy::load(file);
        EXPECT_EQ(back.rules, p.rules) << what;
        EXPECT_EQ(back.badLines, p.badLines) << what;
        // The reloaded file is still read, not refused, though it holds a bad line.
        EXPECT_FALSE(back.fileRefused);
    }
    // CR alone ends lines too; the first problem is the one named.
    const Policy crs = Policy::parsing("allow a\rdeny b\rpermit c\rDeny d\r");
    EXPECT_EQ(crs.rules, (std::vector<PolicyRule>{allow("a"), deny("b")}));
    EXPECT_EQ(crs.problem, "line 3 (\"permit c\"): the first word must be \"allow\" or \"deny\"");
    // The escape byte appears in the message as a backslash-x escape, not raw.
    EXPECT_EQ(Policy::parsing("deny hosts/** s\x1bsh").problem,
              "line 1 (\"deny hosts/** s\\x1bsh\"): the command \"s\\x1bsh\" holds a blank, tab or control character");
    // A line cut inside a character is no shorter rule.
    const Policy cut = Policy::parsing("deny notes/wif\xc3\nallow **\n");
    EXPECT_EQ(cut.rules, std::vector<PolicyRule>{allow("**")});
    EXPECT_EQ(cut.problem, QStringLiteral("line 1 (\"deny notes/wif\ufffd\"): not UTF-8"));
}

// Every kind of byte run that is not UTF-8, anywhere in a line of any kind,
// a comment and a blank line included, makes the file a problem; the same
// lines with good characters are rules and comments as before.
TEST(Policy, EveryLineMustBeUTF8)
{
    const QByteArray notUtf8[] = {
        "\xc3",             // cut after one byte of two
        "\xe2\x82",         // of three
        "\xf0\x9f\x98",     // of four
        "\x80",             // a continuation byte alone
        "\xc0\xaf",         // an overlong "/"
        "\xe0\x80\xaf",     // the same in three bytes
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // past U+10FFFF
        "\xfe",
        "\xff",
    };
    // Well-formed multibyte characters, tried only inside comments.
    const QByteArray good[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    const struct {
        QByteArray line;
        bool comment;
    } shapes[] = {
        {"deny hosts/**", false},
        {"# a note", true},
        {" \t# an indented note", true},
        {"#", true},
        {"", false},
        {" \t ", false},
    };
    for (const auto& shape : shapes) {
        // Bytes are inserted at the start, middle and end of each shape; for the empty line all
        // three positions are 0.
        for (qsizetype at : {qsizetype(0), shape.line.size() / 2, shape.line.size()}) {
            const auto withText = [&](const QByteArray& inserted) {
                return "allow keep/**\n# rules\n" + QByteArray(shape.line).insert(at, inserted) + "\ndeny last\n";
            };
            for (const QByteArray& bad : notUtf8) {
                const QByteArray text = withText(bad);
                const Policy p = Policy::parsing(text);
                EXPECT_EQ(p.rules, (std::vector<PolicyRule>{allow("keep/**"), deny("last")})) << text.toStdString();
                ASSERT_TRUE(p.problem) << text.toStdString();
                EXPECT_TRUE(p.problem->startsWith("line 3 (\"") && p.problem->endsWith("\"): not UTF-8"))
                    << p.problem->toStdString();
            }
            // A comment of good characters is still a comment.
            if (!shape.comment || at <= shape.line.indexOf('#')) continue;
            for (const QByteArray& character : good) {
                const QByteArray text = withText(character);
                const Policy p = Policy::parsing(text);
                EXPECT_EQ(p.rules, (std::vector<PolicyRule>{allow("keep/**"), deny("last")})) << text.toStdString();
                EXPECT_FALSE(p.problem) << text.toStdString();
            }
        }
    }

    // Loaded, the file is named with the line.
    TempDir dir;
    const QString file = dir.file("policy");
    writeFile(file, "# caf\xe9\ndeny a/**\n");
    const Policy loaded = Policy::load(file);
    EXPECT_EQ(loaded.rules, std::vector<PolicyRule>{deny("a/**")});
    // Load puts the rules file's path before the line's problem.
    EXPECT_EQ(loaded.problem, "the rules file " + file + ", line 1 (\"# caf\ufffd\"): not UTF-8");
}

TEST(Policy, LoadingFailsClosed)
{
    TempDir dir;
    const QString file = dir.file("policy");
    // A missing file gives neither rules nor a problem.
    const Policy missing = Policy::load(file);
    EXPECT_TRUE(missing.rules.empty());
    EXPECT_FALSE(missing.problem);

    writeFile(file, "deny a/**\nallow b/** c d\n");
    // A bad line keeps the rules before it and names the problem, but the file itself is not
    // refused.
    const Policy bad = Policy::load(file);
    EXPECT_EQ(bad.rules, std::vector<PolicyRule>{deny("a/**")});
    EXPECT_EQ(bad.problem, "the rules file " + file + ", line 2 (\"allow b/** c d\"): a rule is \"allow|deny PATTERN [COMMAND]\"");

    EXPECT_FALSE(bad.fileRefused);

    QFile::remove(file);
    QDir().mkpath(file);
    // A folder and a pipe are refused with their own messages.
    EXPECT_EQ(Policy::load(file).problem, "the rules file " + file + " is a folder");
    EXPECT_TRUE(Policy::load(file).fileRefused);
    QDir().rmdir(file);
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(Policy::load(file).problem, "the rules file " + file + " is not a regular file");
    QFile::remove(file);

    // A link is refused whether it leads to rules or nowhere: the denies it
    // stands for could be gone without a word.
    const QString rules = dir.file("elsewhere");
    writeFile(rules, "deny a/**\n");
    for (const QString& target : {rules, dir.file("gone")}) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0);
        const Policy linked = Policy::load(file);
        EXPECT_TRUE(linked.rules.empty());
        EXPECT_TRUE(linked.fileRefused);
        EXPECT_EQ(linked.problem, "the rules file " + file + " is a symbolic link, not a regular file");
        QFile::remove(file);
    }

    // Up to the bound a file is read; past it, it is refused unread.
    QByteArray big = "deny a/**\n" + QByteArray(Policy::maxFileSize - 10, '\n');
    writeFile(file, big);
    EXPECT_EQ(Policy::load(file).rules, std::vector<PolicyRule>{deny("a/**")});
    EXPECT_FALSE(Policy::load(file).problem);
    writeFile(file, big + "\n");
    EXPECT_EQ(Policy::load(file).problem, "the rules file " + file + " is 1048577 bytes, over the bound of 1 MB (1048576 "
                                          "bytes) for a rules file");
    EXPECT_TRUE(Policy::load(file).fileRefused);
}

TEST(Policy, SaveWritesOnlyWhatReadsBack)
{
    TempDir dir;
    const QString file = dir.file("policy");
    // Even an empty policy writes a file, created with mode 0600.
    Policy().save(file);
    EXPECT_EQ(readFile(file), "");
    struct stat st {};
    ::stat(file.toUtf8().constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // An empty command is written as no command, so allow e reads back with none.
    Policy({deny("hosts/*/sudo", "ssh"), allow("notes/wifi"), allow("e", "")}).save(file);
    EXPECT_EQ(readFile(file), "deny hosts/*/sudo ssh\nallow notes/wifi\nallow e\n");
    EXPECT_EQ(Policy::load(file).rules, (std::vector<PolicyRule>{deny("hosts/*/sudo", "ssh"), allow("notes/wifi"), allow("e")}));

    // Each refused rule would not read back as itself: a blank or tab in the pattern, an empty
    // pattern, a blank or newline in the command, a trailing slash, a path as command or a command
    // starting with #. Throwing must leave the file as it was.
    for (const PolicyRule& refused : {allow("a b"), allow("a\tb"), allow(""), allow("x", "a b"), allow("x", "s\nh"),
                                      deny("x/"), deny("x", "/usr/bin/ssh"), deny("x", "#c")}) {
        EXPECT_THROW(Policy({allow("kept"), refused}).save(file), VemraError) << refused.line().toStdString();
        EXPECT_EQ(readFile(file), "deny hosts/*/sudo ssh\nallow notes/wifi\nallow e\n");
    }

    // What load would refuse for its size is refused before anything is
    // written; up to the bound it is written.
    Policy big({deny("x")});
    // deny x and its line end are 7 bytes, the bad line maxFileSize minus 8 and its line end 1, so
    // the saved file is exactly the bound.
    big.badLines.push_back({QByteArray(Policy::maxFileSize - 8, 'x'), "the first word must be \"allow\" or \"deny\"", 1});
    big.save(file);
    EXPECT_EQ(QFileInfo(file).size(), Policy::maxFileSize);
    // The file at the bound is read, not refused; its bad line is what raises the problem.
    EXPECT_TRUE(Policy::load(file).problem && !Policy::load(file).fileRefused);
    Policy(std::vector<PolicyRule>{deny("hosts/**")}).save(file);
    // deny y adds 7 bytes, so the text would be 1048583 bytes and save throws before writing.
    big.rules.push_back(deny("y"));
    try {
        big.save(file);
        ADD_FAILURE() << "saved past the bound";
    } catch (const VemraError& e) {
        EXPECT_EQ(e.text(), "the rules file " + file + " would be 1048583 bytes, over the bound of 1 MB (1048576 bytes) "
                                                       "for a rules file");
    }
    EXPECT_EQ(readFile(file), "deny hosts/**\n");

    // Whatever save accepts, load gives back as it was.
    std::mt19937 random(1701);
    // Blanks, tabs, #, an escape and a combining accent make many random rules unsavable, while
    // the rest exercise glob characters and composed and decomposed forms.
    const QString alphabet = QStringLiteral("ab*?/ .#-\t\u00e9e\u0301:\x1b");
    auto word = [&](int most) {
        QString w;
        for (int n = std::uniform_int_distribution(0, most)(random); n > 0; --n)
            w += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random)];
        return w;
    };
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<PolicyRule> rules;
        for (int n = std::uniform_int_distribution(1, 3)(random); n > 0; --n) {
            std::optional<QString> command;
            if (random() % 2) command = word(4);
            rules.push_back({random() % 2 ? PolicyRule::Kind::allow : PolicyRule::Kind::deny, word(6), command});
        }
        const Policy policy(rules);
        try {
            policy.save(file);
        } catch (const VemraError&) {
            continue;
        }
        ++accepted;
        for (PolicyRule& rule : rules)
            if (rule.command && rule.command->isEmpty()) rule.command.reset();
        const Policy back = Policy::load(file);
        EXPECT_EQ(back.rules, rules) << readFile(file).toStdString();
        EXPECT_FALSE(back.problem) << back.problem->toStdString();
    }
    // At least 20 saves must succeed, so the round trip is not tested on nothing.
    EXPECT_GT(accepted, 20);
}

// Comments and blank lines are kept as the file has them, in their places
// among the rules and the lines that are none; only line ends and a rule's
// blanks are written as save() writes them.
TEST(Policy, CommentsAndBlankLinesKeepTheirPlaces)
{
    TempDir dir;
    const QString file = dir.file("policy");
    // Blank lines, indented comments with trailing blanks and bad lines stay as written; CRLF and
    // CR endings become LF, a missing final line end is added, and a rule is rewritten with single
    // blanks.
    const struct {
        QByteArray text, saved;  // saved: empty for the text itself
    } cases[] = {
        {"", {}},
        {"\n", {}},
        {"\n\n", {}},
        {"# only a note\n", {}},
        {"# top\n\nallow a/**\n  # indented \t\n\ndeny b ssh\npermit c\n# after a line that is no rule\n\n# end\n", {}},
        {"# caf\xc3\xa9\r\n\tdeny  b \r\n \r\n", "# caf\xc3\xa9\ndeny b\n \n"},
        {"allow a\n# no line end", "allow a\n# no line end\n"},
        {"#a\r#b\rallow a\r", "#a\n#b\nallow a\n"},
    };
    for (const auto& c : cases) {
        const std::string what = c.text.toStdString();
        writeFile(file, c.text);
        const Policy read = Policy::load(file);
        // read.read holds the exact bytes loaded.
        EXPECT_EQ(read.read.value_or("<none>"), c.text) << what;
        read.save(file);
        const QByteArray saved = c.saved.isEmpty() ? c.text : c.saved;
        EXPECT_EQ(readFile(file), saved) << what;
        const Policy back = Policy::load(file);
        EXPECT_TRUE(back.sameLines(read)) << what;
    }
    const Policy p = Policy::parsing("# top\nallow a\nbad line\n\n# before b\nallow b\n");
    // Blank lines are kept as empty comments; after counts the rules and bad lines before each, so
    // the blank line following the bad line and the comment after it both have 2.
    EXPECT_EQ(p.comments, (std::vector<Policy::Comment>{{"# top", 0}, {"", 2}, {"# before b", 2}}));
}

// A save replaces only the file as it was read: the same bytes, still no
// file, or, on the user's word, a file still refused for the same reason.
// Anything else at its name when the new text is about to take it stays.
TEST(Policy, SavesOnlyOverTheFileAsRead)
{
    TempDir dir;
    const QString file = dir.file("policy");
    const QString elsewhere = dir.file("elsewhere");
    const auto link = [&](const QString& target) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0);
    };
    // Describes what stands at the policy name without following a link, so a replaced or
    // retargeted name shows as a different value.
    const auto standing = [&]() -> QByteArray {
        const QFileInfo info(file);
        if (info.isSymLink()) return "link to " + QFile::encodeName(info.symLinkTarget());
        if (info.isFile()) return "file " + readFile(file);
        return info.exists() ? "other" : "nothing";
    };
    const QByteArray rules = "deny a/**\n";
    // One byte over the bound, so load refuses this file.
    const QByteArray big(Policy::maxFileSize + 1, '#');
    const struct {
        const char* what;
        std::function<void()> before, meanwhile;
        // replaceRefused is the user's word to save over a refused file; written is whether the
        // save should happen.
        bool replaceRefused, written;
    } cases[] = {
        {"no file", [] {}, [] {}, false, true},
        {"no file, then one", [] {}, [&] { writeFile(file, "allow **\n"); }, false, false},
        {"a file", [&] { writeFile(file, rules); }, [] {}, false, true},
        {"a file with a line added", [&] { writeFile(file, rules); }, [&] { writeFile(file, rules + "deny b/**\n"); }, false,
         false},
        {"a file of the same size", [&] { writeFile(file, rules); }, [&] { writeFile(file, "deny a/*x\n"); }, false, false},
        {"a file emptied", [&] { writeFile(file, rules); }, [&] { writeFile(file, ""); }, false, false},
        {"a file removed", [&] { writeFile(file, rules); }, [&] { QFile::remove(file); }, false, false},
        {"a file made a link to its text",
         [&] { writeFile(file, rules); },
         [&] {
             writeFile(elsewhere, rules);
             QFile::remove(file);
             link(elsewhere);
         },
         false, false},
        {"a link", [&] { link(elsewhere); }, [] {}, false, false},
        {"a link, on the user's word", [&] { link(elsewhere); }, [] {}, true, true},
        {"a link made a file, on the user's word", [&] { link(elsewhere); },
         [&] {
             QFile::remove(file);
             writeFile(file, rules);
         },
         true, false},
        {"a file over the bound, on the user's word", [&] { writeFile(file, big); }, [] {}, true, true},
        {"a file over the bound grown, on the user's word", [&] { writeFile(file, big); },
         [&] { writeFile(file, big + "#"); }, true, false},
    };
    const Policy ours({deny("hosts/**")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file);
        writeFile(elsewhere, "allow **\n");
        c.before();
        // over is the file as read; meanwhile then changes what stands at the name before the
        // save.
        const Policy over = Policy::load(file);
        c.meanwhile();
        const QByteArray before = standing();
        const QByteArray target = readFile(elsewhere);
        // saveOver reports whether it wrote; when it did not, whatever stood at the name must
        // still stand there.
        EXPECT_EQ(ours.saveOver(file, over, c.replaceRefused), c.written);
        EXPECT_EQ(standing(), c.written ? QByteArray("file deny hosts/**\n") : before);
        // What a link leads to is never written.
        EXPECT_EQ(readFile(elsewhere), target);
        // No temporary file is left beside the policy after either outcome.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
                  QFileInfo::exists(file) || QFileInfo(file).isSymLink() ? QStringList({"elsewhere", "policy"})
                                                                          : QStringList{"elsewhere"});
    }
}

// A save killed half way leaves its temporary file: reading the rules or
// saving them removes it however recent. A save still running keeps its own,
// and another file's is not ours to judge.
TEST(Policy, TemporaryFilesOfAKilledSaveAreSwept)
{
    TempDir dir;
    // killed and running share the policy's temporary name shape with different middle parts;
    // other has the audit log's shape.
    const QString killed = dir.file(".policy.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp");
    const QString running = dir.file(".policy.1F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp");
    const QString other = dir.file(".audit.log.2F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp");
    writeFile(other, "allow x\n");
    // writer keeps running in place as the file of a save still under way for the whole loop.
    const test::LiveWriter writer(running);
    for (const auto& run : std::vector<std::function<void()>>{[&] { Policy::load(dir.file("policy")); },
                                                               [&] { Policy({deny("a/**")}).save(dir.file("policy")); }}) {
        // The killed file is planted again before each run, since the run before removed it.
        writeFile(killed, "allow x\n");
        run();
        EXPECT_FALSE(QFile::exists(killed));
        EXPECT_TRUE(QFile::exists(running));
        EXPECT_TRUE(QFile::exists(other));
    }
}

TEST(Policy, NamesAndPatternsCompareComposed)
{
    const QString composed = QStringLiteral("bank/caf\u00e9");
    const QString decomposed = QStringLiteral("bank/cafe\u0301");
    // Composed and decomposed forms of the same name are tried as pattern and as entry, four pairs
    // in all, and each must be denied.
    for (const QString& pattern : {composed, decomposed}) {
        const Policy policy({deny(pattern)});
        for (const QString& entry : {composed, decomposed}) EXPECT_FALSE(policy.decision(entry, std::nullopt).allowed);
    }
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
    // A command given as a path meets a rule naming its last part, so /usr/bin/ssh meets ssh and
    // /opt/bin/deploy meets deploy, but SSH does not meet ssh; a * command holds even when no
    // command is given, while the ssh rule does not hold without one. recovery alone passes the
    // default deny, which needs a segment after recovery/.
    for (const auto& c : cases) {
        const Policy::Decision d = c.policy.decision(c.entry, c.command);
        EXPECT_EQ(d.allowed, c.allowed) << c.entry.toStdString() << " " << c.command.value_or("-").toStdString();
        EXPECT_EQ(d.rule, c.rule) << c.entry.toStdString() << " " << c.command.value_or("-").toStdString();
    }
    const std::vector<PolicyRule> defaults{deny("recovery/**"), deny("notes/**"), allow("**")};
    EXPECT_EQ(Policy::defaultRules(), defaults);
}
