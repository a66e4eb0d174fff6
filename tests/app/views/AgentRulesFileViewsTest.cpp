// The Agents pane of the settings window over rules files it could not read
// whole or could not hold, or that changed while it was open, offscreen, with
// agents' reads through the real command-line tool.
#include "support/QtPrint.h"

#include "../BackupFixture.h"
#include "PaneHelpers.h"
#include "support/TypeText.h"
#include "app/AppSettings.h"
#include "app/views/Controls.h"
#include "app/views/TintedLabel.h"
#include "app/views/ViewSettings.h"
#include "app/views/settings/AgentSettings.h"
#include "app/views/settings/SettingsTexts.h"
#include "app/views/settings/SettingsView.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace vemra::test {
namespace {

using namespace vemra::views;
namespace S = SettingsTexts;

class AgentRulesFileViews : public BackupFixture {
protected:
    ~AgentRulesFileViews() override { delete window; }

    void SetUp() override
    {
        put("hosts/web/sudo", "pw");
        start();
    }

    QString file() const { return vault.paths().policy(); }

    AgentSettings& openPane()
    {
        AppSettings::store().setValue("settingsSection", settingsSection::rawValue(SettingsSection::agents));
        delete window;
        window = new SettingsView(*model, viewSettings);
        applyTheme(window, false);
        window->resize(760, 600);
        window->show();
        settle();
        auto* pane = qobject_cast<AgentSettings*>(window->pane());
        EXPECT_TRUE(pane);
        return *pane;
    }

    // A row's field typed over and its edit finished with Return.
    void enter(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        typeText(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }

    AgentSettings::Row addDeny(AgentSettings& pane, const QString& pattern)
    {
        pane.addRule();
        settle();
        pane.setAllow(pane.rules().back().id, false);
        const AgentSettings::Row row = pane.rows().back();
        enter(row.pattern, pattern);
        return row;
    }

    // Why the agent "builder" may not have hosts/web/sudo, as it is told.
    QString agentRefusal() const
    {
        Environment agent = environment();
        agent.insert("VEMRA_AGENT", "builder");
        const SubprocessResult read = Subprocess::run(QStringLiteral(VEMRA_CLI), {"show", "hosts/web/sudo"}, agent);
        EXPECT_EQ(read.status, 3) << read.stderrText().toStdString();
        EXPECT_TRUE(read.stdout.empty());
        const QString prefix = QStringLiteral("vemra: agent builder may not read hosts/web/sudo: ");
        const QString text = read.stderrText().trimmed();
        EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
        return text.mid(prefix.size());
    }

    // What stands at the rules file's name, without following a link.
    QByteArray standing() const
    {
        const QFileInfo info(file());
        if (info.isSymLink()) return "link to " + QFile::encodeName(info.symLinkTarget());
        if (info.isDir()) return "folder";
        if (info.isFile()) return "file " + readFile(file());
        return info.exists() ? "other" : "nothing";
    }

    // The rows as shown: kind, pattern and command.
    QStringList shownRows(const AgentSettings& pane) const
    {
        QStringList shown;
        for (const AgentSettings::Row& r : pane.rows())
            shown << r.kind->accessibleName() + " " + r.pattern->text() + " " + r.command->text();
        return shown;
    }

    // An editor's save: in place, or a new file renamed over the old one.
    void editorSaves(const QByteArray& text, bool inPlace) const
    {
        if (inPlace) {
            writeFile(file(), text);
            return;
        }
        const QString saved = file() + "~";
        writeFile(saved, text);
        ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(file()).constData()), 0);
    }

    ViewSettings viewSettings;
    SettingsView* window = nullptr;
};

// Over a rules file the reader refuses as a whole, the pane says what agents
// are told, and no edit and no way of leaving the pane writes over it. Only
// replacing it, after a question that says what goes, does: a link in its
// place is replaced, never written through.
TEST_F(AgentRulesFileViews, AFileRefusedWholeIsWrittenOverOnlyOnTheUsersWord)
{
    const QString elsewhere = home.file("rules");
    writeFile(elsewhere, "allow **\n");
    const auto linkTo = [&](const QString& target) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file()).constData()), 0);
    };
    const QByteArray oversize = "deny hosts/**\n" + QByteArray(2 << 20, '#');
    const struct {
        const char* what;
        std::function<void()> place;
        QString reason;  // as agents are told it, after the file's name
        QString goes;    // what the question says goes; empty: not offered
    } cases[] = {
        {"a link to rules", [&] { linkTo(elsewhere); }, " is a symbolic link, not a regular file",
         "The symbolic link " + file() + " (to " + elsewhere +
             ") will be replaced by a rules file holding only the rule shown here. What it leads to is left as it is."},
        {"a dangling link", [&] { linkTo(home.file("gone")); }, " is a symbolic link, not a regular file",
         "The symbolic link " + file() + " (to " + home.file("gone") +
             ") will be replaced by a rules file holding only the rule shown here. What it leads to is left as it is."},
        {"a file over the bound", [&] { writeFile(file(), oversize); },
         " is 2097166 bytes, over the bound of 1 MB (1048576 bytes) for a rules file",
         "The file " + file() +
             " (2097166 bytes, none of them read) will be replaced by a rules file holding only the rule shown here. All it "
             "holds now will be lost."},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0); }, " is not a regular file",
         "What stands at " + file() + ", not a regular file, will be replaced by a rules file holding only the rule shown here."},
        {"a folder", [&] { QDir().mkpath(file()); }, " is a folder", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Placed while the application runs: the pane reads the file afresh.
        c.place();
        const QByteArray before = standing();
        const QString told = "the rules file " + file() + c.reason;
        EXPECT_EQ(agentRefusal(), told);

        AgentSettings* pane = &openPane();
        EXPECT_TRUE(pane->refusal()->isVisibleTo(window));
        EXPECT_EQ(pane->refusal()->text(), "Agents are refused every entry: " + told + ".\nNothing here is saved over it.");
        EXPECT_TRUE(pane->rows().empty());
        EXPECT_EQ(pane->replaceButton()->isVisibleTo(window), !c.goes.isEmpty());
        addDeny(*pane, "hosts/**");
        EXPECT_EQ(standing(), before);
        if (c.what == std::string("a link to rules")) shoot(window, "settings-agents-refused-file");
        window->close();
        settle();
        EXPECT_EQ(standing(), before);
        EXPECT_FALSE(model->toast()) << toastText().toStdString();
        EXPECT_EQ(agentRefusal(), told);
        if (c.goes.isEmpty()) {
            QDir().rmdir(file());
            continue;
        }

        pane = &openPane();
        addDeny(*pane, "hosts/**");
        const auto ask = [&] {
            pane->replaceButton()->click();
            EXPECT_TRUE(QTest::qWaitFor([&] { return pane->replaceConfirmation() && pane->replaceConfirmation()->isVisible(); }));
            return pane->replaceConfirmation();
        };
        const auto cancel = [&](QMessageBox* box) {
            box->button(QMessageBox::Cancel)->click();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->replaceConfirmation(); }));
        };
        if (c.what == std::string("a file over the bound")) {
            // In the theme the window has when the box opens.
            for (bool dark : {false, true}) {
                applyTheme(window, dark);
                QMessageBox* box = ask();
                ASSERT_TRUE(box);
                EXPECT_TRUE(box->grab().save(QStringLiteral(VEMRA_SCREENSHOTS "/settings-agents-replace-question") +
                                             (dark ? "-dark.png" : "-light.png")));
                cancel(box);
            }
            applyTheme(window, false);
        }
        QMessageBox* box = ask();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Replace the rules file?");
        EXPECT_EQ(box->informativeText(), c.goes);
        EXPECT_EQ(standing(), before);
        cancel(box);
        EXPECT_EQ(standing(), before);

        box = ask();
        ASSERT_TRUE(box);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Replace") b->click();
        settle();
        EXPECT_EQ(standing(), "file deny hosts/**\n");
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(file()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(readFile(elsewhere), "allow **\n");
        EXPECT_FALSE(pane->refusal()->isVisibleTo(window));
        EXPECT_FALSE(pane->writeError()->isVisibleTo(window));
        EXPECT_EQ(agentRefusal(), "denied by the rule \"deny hosts/**\"");
        QFile::remove(file());
    }
}

// A line that is no rule shows as a row marked with the reader's fault, goes
// back into the file byte for byte, in its place, while other rows are
// saved, and keeps agents refused until its row is made a rule.
TEST_F(AgentRulesFileViews, ALineThatIsNoRuleStaysUntilItsRowIsARule)
{
    const struct {
        QByteArray line;
        QStringList shown;  // kind, pattern, command
    } cases[] = {
        {"deny hosts/** ssh scp", {"Deny", "hosts/**", "ssh scp"}},
        {"deny hosts/caf\xe9/**", {"Deny", "hosts/caf\ufffd/**", ""}},
        {"Deny hosts/**", {"Deny", "Deny hosts/**", ""}},
        {" \tdeny hosts/** # not for agents", {"Deny", "hosts/**", "# not for agents"}},
        {"deny hosts/", {"Deny", "hosts/", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        writeFile(file(), "allow notes/wifi\n" + c.line + "\n");
        const Policy read = Policy::load(file());
        ASSERT_EQ(read.badLines.size(), 1u);
        const QString fault = read.badLines[0].fault;
        EXPECT_TRUE(agentRefusal().startsWith("the rules file " + file() + ", line 2 (\""));
        EXPECT_TRUE(agentRefusal().endsWith("\"): " + fault));

        AgentSettings& pane = openPane();
        EXPECT_FALSE(pane.refusal()->isVisibleTo(window));
        ASSERT_EQ(pane.rows().size(), 2u);
        const AgentSettings::Row bad = pane.rows()[1];
        EXPECT_EQ((QStringList{bad.kind->accessibleName(), bad.pattern->text(), bad.command->text()}), c.shown);
        EXPECT_TRUE(bad.problem->isVisibleTo(window));
        EXPECT_EQ(bad.problem->text(), "Not a rule: " + fault +
                                           ".\nKept in the file as it stands; agents are refused every entry until it "
                                           "is a rule or removed.");
        EXPECT_FALSE(pane.rows()[0].problem->isVisibleTo(window));

        // Another row saved: the line goes back as it was, in its place.
        enter(pane.rows()[0].command, "cat");
        EXPECT_EQ(readFile(file()), "allow notes/wifi cat\n" + c.line + "\n");
        EXPECT_TRUE(agentRefusal().endsWith("\"): " + fault));
        if (&c == &cases[0]) shoot(window, "settings-agents-bad-line");

        // Edited into what is no rule either, and the pane left: the line stays.
        bad.pattern->setFocus();
        bad.pattern->selectAll();
        typeText(bad.pattern, "web/");
        settle();
        window->close();
        settle();
        EXPECT_EQ(readFile(file()), "allow notes/wifi cat\n" + c.line + "\n");
        EXPECT_TRUE(bad.problem->text().startsWith("Not saved: the pattern \"web/\" matches no entry name"));
        EXPECT_TRUE(bad.problem->text().endsWith("\nThe line \"" + QString::fromUtf8(c.line).trimmed() +
                                                 "\" stays in the file as it is; agents are refused every entry meanwhile."))
            << bad.problem->text().toStdString();

        // Made a rule, it takes the line's place.
        AgentSettings& again = openPane();
        ASSERT_EQ(again.rows().size(), 2u);
        again.setAllow(again.rules()[1].id, false);
        enter(again.rows()[1].command, "");
        enter(again.rows()[1].pattern, "hosts/**");
        EXPECT_EQ(readFile(file()), "allow notes/wifi cat\ndeny hosts/**\n");
        EXPECT_FALSE(again.rows()[1].problem->isVisibleTo(window));
        EXPECT_EQ(agentRefusal(), "denied by the rule \"deny hosts/**\"");
    }

    // Or its remove button takes it away.
    writeFile(file(), "deny hosts/**\npermit web/**\n");
    AgentSettings& pane = openPane();
    ASSERT_EQ(pane.rows().size(), 2u);
    pane.rows()[1].remove->click();
    settle();
    EXPECT_EQ(readFile(file()), "deny hosts/**\n");
    EXPECT_EQ(agentRefusal(), "denied by the rule \"deny hosts/**\"");
}

// An editor's save while the pane is open is never written over: the
// pane's save finds the file changed, writes nothing, shows the file as it
// now is with the user's change kept in its row, not saved, and says so.
// Finished again, the change is saved over the file as it now is.
TEST_F(AgentRulesFileViews, AFileChangedWhileThePaneIsOpenIsNotWrittenOver)
{
    const QByteArray read = "# agents\nallow web/*\n";
    const QByteArray denied = "# agents\nallow web/*\n# no sudo for agents\ndeny hosts/**\n";
    const struct {
        const char* what;
        QByteArray edited;         // what the editor leaves; empty: the file removed
        bool inPlace;
        QStringList shown;         // the rows once the pane found the change
        int kept;                  // the row with the user's change
        QByteArray savedAgain;     // the file once the change is finished again
    } cases[] = {
        {"a deny added in place", denied, true, {"Allow web/* git", "Deny hosts/** "}, 0,
         "# agents\nallow web/* git\n# no sudo for agents\ndeny hosts/**\n"},
        {"a deny added by rename", denied, false, {"Allow web/* git", "Deny hosts/** "}, 0,
         "# agents\nallow web/* git\n# no sudo for agents\ndeny hosts/**\n"},
        {"the edited line made a deny", "# agents\ndeny web/*\n", true, {"Deny web/* ", "Allow web/* git"}, 1,
         "# agents\ndeny web/*\nallow web/* git\n"},
        {"the file removed", {}, true, {"Allow web/* git"}, 0, "allow web/* git\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file(), read);
        AgentSettings& pane = openPane();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
        ASSERT_EQ(shownRows(pane), QStringList{"Allow web/* "});
        if (c.edited.isEmpty())
            QFile::remove(file());
        else
            editorSaves(c.edited, c.inPlace);
        const QByteArray before = standing();

        QLineEdit* command = pane.rows()[0].command;
        command->setFocus();
        typeText(command, "git");
        QTest::keyClick(command, Qt::Key_Return);
        settle();
        EXPECT_EQ(standing(), before);
        if (c.edited.contains("deny hosts/**")) {
            EXPECT_EQ(agentRefusal(), "denied by the rule \"deny hosts/**\"");
        }
        EXPECT_EQ(shownRows(pane), c.shown);
        EXPECT_TRUE(pane.fileChanged()->isVisibleTo(window));
        EXPECT_EQ(pane.fileChanged()->text(), S::fileChangedKept);
        EXPECT_FALSE(pane.writeError()->isVisibleTo(window));
        ASSERT_TRUE(model->toast());
        EXPECT_EQ(model->toast()->text, "the rules file " + file() + " was changed since it was read; nothing was saved over it");
        const AgentSettings::Row kept = pane.rows()[c.kept];
        for (const AgentSettings::Row& r : pane.rows()) {
            EXPECT_EQ(r.problem->isVisibleTo(window), r.box == kept.box);
            if (r.box == kept.box) {
                EXPECT_EQ(r.problem->text(), S::keptUnsaved);
            }
        }
        // Where the user was typing, still.
        EXPECT_EQ(QApplication::focusWidget(), kept.command);
        if (&c == &cases[0]) shoot(window, "settings-agents-file-changed");

        kept.command->setFocus();
        QTest::keyClick(kept.command, Qt::Key_Return);
        settle();
        EXPECT_EQ(readFile(file()), c.savedAgain);
        EXPECT_FALSE(pane.fileChanged()->isVisibleTo(window));
        EXPECT_FALSE(kept.problem->isVisibleTo(window));
        if (c.savedAgain.contains("deny hosts/**")) {
            EXPECT_EQ(agentRefusal(), "denied by the rule \"deny hosts/**\"");
        }
        QFile::remove(file());
    }

    // A removal is not kept: the line removed shows again, as the file has it.
    writeFile(file(), read);
    AgentSettings& pane = openPane();
    editorSaves(denied, true);
    pane.rows()[0].remove->click();
    settle();
    EXPECT_EQ(readFile(file()), denied);
    EXPECT_EQ(shownRows(pane), (QStringList{"Allow web/* ", "Deny hosts/** "}));
    EXPECT_EQ(pane.fileChanged()->text(), S::fileChanged);
    for (const AgentSettings::Row& r : pane.rows()) EXPECT_FALSE(r.problem->isVisibleTo(window));

    // Closed with a change over a file changed meanwhile: the toast says
    // nothing was saved.
    editorSaves(read, false);
    pane.rows()[0].pattern->setFocus();
    typeText(pane.rows()[0].pattern, "x");
    window->close();
    settle();
    EXPECT_EQ(readFile(file()), read);
    ASSERT_TRUE(model->toast());
    EXPECT_TRUE(model->toast()->isError);
    EXPECT_EQ(model->toast()->text, "the rules file " + file() + " was changed since it was read; nothing was saved over it");
}

// Comment and blank lines stay in their places among the lines around them
// as rows are edited, added and removed: those after a removed row follow the
// row before it.
TEST_F(AgentRulesFileViews, CommentsAndBlankLinesStayInTheirPlaces)
{
    writeFile(file(), "# Agents' rules\n\n# no sudo\ndeny hosts/*/sudo\n\nallow web/* git\n  # the end\n");
    AgentSettings& pane = openPane();
    EXPECT_EQ(shownRows(pane), (QStringList{"Deny hosts/*/sudo ", "Allow web/* git"}));
    enter(pane.rows()[0].command, "ssh");
    EXPECT_EQ(readFile(file()), "# Agents' rules\n\n# no sudo\ndeny hosts/*/sudo ssh\n\nallow web/* git\n  # the end\n");
    addDeny(pane, "db/**");
    EXPECT_EQ(readFile(file()),
              "# Agents' rules\n\n# no sudo\ndeny hosts/*/sudo ssh\n\nallow web/* git\n  # the end\ndeny db/**\n");
    pane.rows()[1].remove->click();
    settle();
    EXPECT_EQ(readFile(file()), "# Agents' rules\n\n# no sudo\ndeny hosts/*/sudo ssh\n\n  # the end\ndeny db/**\n");
    pane.rows()[0].remove->click();
    settle();
    EXPECT_EQ(readFile(file()), "# Agents' rules\n\n# no sudo\n\n  # the end\ndeny db/**\n");
    EXPECT_EQ(shownRows(pane), QStringList{"Deny db/** "});
    EXPECT_FALSE(pane.fileChanged()->isVisibleTo(window));
}

// While the file holds a line that is no rule, or is refused whole, the
// checker answers as agents are answered: refused, with the reader's
// message, even for an entry a rule allows. It answers by the file as it
// stands when asked, so an editor's repair counts at once.
TEST_F(AgentRulesFileViews, CheckARuleAnswersAsAgentsAre)
{
    const QString elsewhere = home.file("rules");
    writeFile(elsewhere, "allow **\n");
    const struct {
        const char* what;
        std::function<void()> place;
    } cases[] = {
        {"a line that is no rule", [&] { writeFile(file(), "allow hosts/**\npermit web/**\n"); }},
        {"a comment not UTF-8", [&] { writeFile(file(), "# caf\xe9\nallow hosts/**\n"); }},
        {"a link", [&] { ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(file()).constData()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file());
        c.place();
        const QString told = agentRefusal();
        AgentSettings& pane = openPane();
        pane.testEntryField()->setText("hosts/web/sudo");
        EXPECT_EQ(pane.result(), S::refused);
        EXPECT_TRUE(pane.checkReason()->isVisibleTo(window));
        EXPECT_EQ(pane.checkReason()->text(), "Agents are refused every entry: " + told + ".");
        if (&c == &cases[0]) shoot(window, "settings-agents-check-refused");
        pane.testCommandField()->clear();
        EXPECT_EQ(pane.result(), S::refused);
        pane.testEntryField()->clear();
        EXPECT_EQ(pane.result(), std::nullopt);
        EXPECT_FALSE(pane.checkReason()->isVisibleTo(window));

        // Mended meanwhile in an editor.
        QFile::remove(file());
        writeFile(file(), "deny hosts/**\n");
        pane.testEntryField()->setText("hosts/web/sudo");
        EXPECT_EQ(pane.result(), S::denied);
        EXPECT_FALSE(pane.checkReason()->isVisibleTo(window));
        pane.testEntryField()->setText("web/site");
        EXPECT_EQ(pane.result(), S::allowed);
    }
}

// A save that would make the file longer than the reader takes is refused
// before anything is written, and is not taken for saved when tried again.
TEST_F(AgentRulesFileViews, ASaveOverTheBoundIsRefusedWithNothingWritten)
{
    const QByteArray text = "deny hosts/**\ndeny notes/** " + QByteArray(Policy::maxFileSize - 40, 'x') + " y\n";
    writeFile(file(), text);
    const Policy read = Policy::load(file());
    ASSERT_FALSE(read.fileRefused);
    AgentSettings& pane = openPane();
    ASSERT_EQ(pane.rows().size(), 2u);
    const AgentSettings::Row row = addDeny(pane, "web/*");
    const QString refused = "the rules file " + file() + " would be 1048578 bytes, over the bound of 1 MB (1048576 bytes) "
                                                         "for a rules file";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) QTest::keyClick(row.pattern, Qt::Key_Return);
        settle();
        EXPECT_EQ(readFile(file()), text);
        EXPECT_TRUE(pane.writeError()->isVisibleTo(window));
        EXPECT_EQ(pane.writeError()->text(), "Not saved: " + refused);
        ASSERT_TRUE(model->toast());
        EXPECT_EQ(model->toast()->text, refused);
        EXPECT_EQ(model->policy().rules, read.rules);
    }
    shoot(window, "settings-agents-over-the-bound");
    EXPECT_TRUE(agentRefusal().startsWith("the rules file " + file() + ", line 2 (\"deny notes/** xxx"));
}

}  // namespace
}  // namespace vemra::test
