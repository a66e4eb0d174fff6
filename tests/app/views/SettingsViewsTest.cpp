// The settings window and its panes on a real vault, offscreen: with a
// keyring of their own (gnome-keyring under dbus-run-session) and without one.
#include "../BackupFixture.h"
#include "FocusOrder.h"
#include "Monospace.h"
#include "support/TypeText.h"
#include "PaneHelpers.h"
#include "app/AppSettings.h"
#include "app/views/CheckRow.h"
#include "app/views/Controls.h"
#include "app/views/FilePanels.h"
#include "app/views/MainWindow.h"
#include "app/views/SwitchRow.h"
#include "app/views/Theme.h"
#include "app/views/TintedLabel.h"
#include "app/views/ViewSettings.h"
#include "app/views/backup/TrustedPagesSheet.h"
#include "app/views/backup/TrustedSettings.h"
#include "app/views/backup/TrustedSetupSheet.h"
#include "app/views/settings/AgentSettings.h"
#include "app/views/settings/BackupSettings.h"
#include "app/views/settings/ElidedLabel.h"
#include "app/views/settings/GeneralSettings.h"
#include "app/views/settings/KeyFileCopySheet.h"
#include "app/views/settings/KeychainCopySheet.h"
#include "app/views/settings/SettingsRow.h"
#include "app/views/settings/SettingsTexts.h"
#include "app/views/settings/SettingsView.h"
#include "app/views/settings/Stepper.h"
#include "core/FileIO.h"
#include "core/backup/Mirror.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <functional>
#include <tuple>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>

namespace vemra::test {
namespace {

using namespace vemra::views;

CheckRow* checkRow(QWidget* in, const QString& startingWith)
{
    for (CheckRow* row : in->findChildren<CheckRow*>())
        if (row->text().startsWith(startingWith) && row->isVisibleTo(in)) return row;
    return nullptr;
}

QByteArray policyFile(const Paths& paths) { return readFile(paths.policy()); }

class SettingsViews : public BackupFixture {
protected:
    ~SettingsViews() override
    {
        setPanelHook({});
        AppModel::setLauncher({});
        delete window;
    }

    SettingsView& openWindow()
    {
        delete window;
        window = new SettingsView(*model, viewSettings);
        applyTheme(window, false);
        window->resize(760, 600);
        window->show();
        settle();
        return *window;
    }

    template <class Pane>
    Pane& openPane(SettingsSection section)
    {
        AppSettings::store().setValue("settingsSection", settingsSection::rawValue(section));
        SettingsView& w = openWindow();
        auto* pane = qobject_cast<Pane*>(w.pane());
        EXPECT_TRUE(pane);
        return *pane;
    }

    void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        typeText(field, text);
        settle();
    }

    // At the window's smallest size nothing of `pane` reaches past the right
    // edge of its column, where the pane does not scroll sideways.
    void expectFits(QWidget& pane)
    {
        window->resize(window->minimumSize());
        settle();
        QWidget* viewport = window->scrollArea()->viewport();
        for (QWidget* part : pane.findChildren<QWidget*>()) {
            if (!part->isVisibleTo(&pane)) continue;
            const QRect at(part->mapTo(viewport, QPoint(0, 0)), part->size());
            EXPECT_LE(at.right(), viewport->width() - 24) << part->metaObject()->className() << " "
                                                           << part->objectName().toStdString();
        }
    }

    static QString setting(const char* key) { return AppSettings::store().value(key).toString(); }

    ViewSettings viewSettings;
    SettingsView* window = nullptr;
};

// --- window ------------------------------------------------------------------

TEST_F(SettingsViews, WindowKeepsItsSectionSizeAndFixedTitle)
{
    start();
    SettingsView& w = openWindow();
    EXPECT_EQ(w.current(), SettingsSection::general);
    EXPECT_EQ(w.title()->text(), "General");
    EXPECT_TRUE(w.row(SettingsSection::general)->selected());
    EXPECT_TRUE(qobject_cast<GeneralSettings*>(w.pane()));

    // A section name from another version shows General and stays stored.
    QSettings("Vemra", "Vemra").setValue("settingsSection", "retired");
    openWindow();
    EXPECT_EQ(window->title()->text(), "General");
    EXPECT_TRUE(window->row(SettingsSection::general)->selected());
    EXPECT_EQ(setting("settingsSection"), "retired");

    // A click stores the section; the next window opens on it.
    QTest::mouseClick(window->row(SettingsSection::trusted), Qt::LeftButton);
    settle();
    EXPECT_EQ(setting("settingsSection"), "trusted");
    EXPECT_EQ(window->title()->text(), "Trusted people");
    EXPECT_TRUE(qobject_cast<TrustedSettings*>(window->pane()));
    EXPECT_TRUE(window->row(SettingsSection::trusted)->selected());
    shoot(window, "settings-trusted");
    EXPECT_FALSE(window->row(SettingsSection::general)->selected());
    openWindow();
    EXPECT_EQ(window->current(), SettingsSection::trusted);
    EXPECT_TRUE(qobject_cast<TrustedSettings*>(window->pane()));

    // Never smaller than 760 × 600.
    window->resize(400, 300);
    settle();
    EXPECT_GE(window->width(), 760);
    EXPECT_GE(window->height(), 600);

    // A pane's own state starts afresh at every switch.
    window->choose(SettingsSection::agents);
    settle();
    auto* agents = qobject_cast<AgentSettings*>(window->pane());
    ASSERT_TRUE(agents);
    agents->testEntryField()->setText("hosts/web/sudo");
    window->choose(SettingsSection::general);
    window->choose(SettingsSection::agents);
    settle();
    agents = qobject_cast<AgentSettings*>(window->pane());
    EXPECT_EQ(agents->testEntryField()->text(), "");
    EXPECT_EQ(agents->testCommandField()->text(), "ssh");

    // A tall pane scrolls; the list and the title stay where they are.
    for (int i = 0; i < 30; ++i) agents->addRule();
    settle();
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    const QPoint titleAt = window->title()->mapTo(window, QPoint());
    const QPoint rowAt = window->row(SettingsSection::agents)->mapTo(window, QPoint());
    const QPoint paneAt = agents->mapTo(window, QPoint());
    bar->setValue(bar->maximum());
    settle();
    EXPECT_EQ(window->title()->mapTo(window, QPoint()), titleAt);
    EXPECT_EQ(window->row(SettingsSection::agents)->mapTo(window, QPoint()), rowAt);
    EXPECT_LT(agents->mapTo(window, QPoint()).y(), paneAt.y());
    shoot(window, "settings-agents-scrolled");
}

// Opened over a window anywhere on any screen, the settings window lies
// within the screen's available area, its frame included, and is smaller than
// usual only where that area is. Escape closes it, also from a pane's field.
TEST_F(SettingsViews, TheWindowOpensWithinTheScreenAndEscapeClosesIt)
{
    start();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const std::pair<const char*, QPoint> owners[] = {
            {"top left", area.topLeft()},
            {"low", QPoint(area.left() + 40, area.bottom() - 200)},
            {"right", QPoint(area.right() - 300, area.top() + 215)},
        };
        for (const auto& [where, at] : owners) {
            SCOPED_TRACE(screen->name().toStdString() + ", " + where);
            QWidget owner;
            owner.resize(400, 300);
            owner.move(at);
            owner.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, 60000));
            QPointer<SettingsView> w = new SettingsView(*model, viewSettings);
            w->setAttribute(Qt::WA_DeleteOnClose);
            applyTheme(w, false);
            w->openOver(&owner);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 60000));
            settle();
            const QRect frame = w->frameGeometry();
            EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            const QSize room = area.size() - (frame.size() - w->size());
            EXPECT_EQ(w->size(), SettingsView::defaultSize.boundedTo(room));
            // The screen as a person sees it, over a window low on it.
            if (QString(where) == "low") {
                for (bool dark : {false, true}) {
                    applyTheme(w, dark);
                    settle();
                    QImage shown(screen->geometry().size(), QImage::Format_RGB32);
                    shown.fill(dark ? QColor(60, 60, 66) : QColor(200, 200, 206));
                    QPainter painter(&shown);
                    const QPoint origin = screen->geometry().topLeft();
                    painter.fillRect(owner.frameGeometry().translated(-origin), QColor(120, 130, 150));
                    painter.fillRect(frame.translated(-origin), QColor(90, 90, 96));
                    painter.drawPixmap(w->geometry().topLeft() - origin, w->grab());
                    painter.end();
                    EXPECT_TRUE(shown.save(QStringLiteral(VEMRA_SCREENSHOTS "/settings-placed-%1x%2-%3.png")
                                               .arg(area.width())
                                               .arg(area.height())
                                               .arg(dark ? "dark" : "light")));
                }
                applyTheme(w, false);
            }
            // Escape from a field of a pane, then from the window itself.
            w->choose(SettingsSection::agents);
            settle();
            auto* agents = qobject_cast<AgentSettings*>(w->pane());
            ASSERT_TRUE(agents);
            agents->testEntryField()->setFocus();
            QTest::keyClick(agents->testEntryField(), Qt::Key_Escape);
            settle();
            EXPECT_TRUE(w.isNull());
            delete w;
        }
    }
    // Escape with no field focused.
    SettingsView& w = openWindow();
    QPointer<SettingsView> open(&w);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window = nullptr;
    QTest::keyClick(open, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(open.isNull());
}

// At the window's smallest size every pane fits its column: nothing reaches
// past its right edge, where the pane does not scroll sideways.
TEST_F(SettingsViews, EveryPaneFitsTheSmallestWindow)
{
    expectForcedMonospace();
    start();
    model->savePolicy({{PolicyRule::Kind::deny, "hosts/" + QString(60, u'h') + "/sudo", QString("systemctl")},
                       {PolicyRule::Kind::allow, "accounts/**", std::nullopt}});
    ASSERT_EQ(model->policy().rules.size(), 2u) << toastText().toStdString();
    for (SettingsSection section : settingsSection::all()) {
        SCOPED_TRACE(settingsSection::rawValue(section).toStdString());
        expectFits(openPane<QWidget>(section));
        shoot(window, "settings-smallest-" + settingsSection::rawValue(section));
    }
}

// --- general -------------------------------------------------------------------

TEST_F(SettingsViews, GeneralSteppersAndTerminal)
{
    const QString links = home.file("links"), tool = home.file("vemra-tool"), shadowing = home.file("bin");
    QDir().mkpath(links);
    QDir().mkpath(shadowing);
    writeFile(tool, "#!/bin/sh\n", 0755);
    writeFile(shadowing + "/vemra", "#!/bin/sh\n", 0755);
    AppModel::Options o = options();
    o.toolDirectory = links;
    o.tool = tool;
    // The login shell finds the copy in ~/bin before the link (zsh: bash's
    // /etc/profile would set its own PATH).
    o.environment.insert("PATH", shadowing + ":" + links + ":/usr/bin:/bin");
    o.loginShell = "/bin/zsh";
    start(o);
    auto& pane = openPane<GeneralSettings>(SettingsSection::general);

    // Loading the values stores nothing; each press moves by 5 and is stored.
    EXPECT_FALSE(QSettings("Vemra", "Vemra").contains("clipboardSeconds"));
    EXPECT_FALSE(QSettings("Vemra", "Vemra").contains("revealSeconds"));
    EXPECT_TRUE(shows(window, "clears after 20 s"));
    for (int i = 0; i < 5; ++i) pane.clipboardStepper()->down()->click();
    EXPECT_EQ(setting("clipboardSeconds"), "5");
    EXPECT_FALSE(pane.clipboardStepper()->down()->isEnabled());
    for (int i = 0; i < 30; ++i) pane.clipboardStepper()->up()->click();
    EXPECT_EQ(setting("clipboardSeconds"), "120");
    EXPECT_FALSE(pane.clipboardStepper()->up()->isEnabled());
    EXPECT_TRUE(shows(window, "clears after 120 s"));
    pane.revealStepper()->up()->click();
    EXPECT_EQ(setting("revealSeconds"), "35");
    for (int i = 0; i < 70; ++i) pane.revealStepper()->up()->click();
    EXPECT_EQ(setting("revealSeconds"), "300");
    for (int i = 0; i < 70; ++i) pane.revealStepper()->down()->click();
    EXPECT_EQ(setting("revealSeconds"), "5");
    EXPECT_EQ(model->clipboardSeconds(), 120);
    EXPECT_EQ(model->revealSeconds(), 5);

    EXPECT_TRUE(shows(window, formatters::abbreviatingHome(vault.paths().store())));
    EXPECT_TRUE(shows(window, "0"));

    // Not installed: Install…, and no warning though another copy is on the path.
    EXPECT_TRUE(shows(window, "Not installed"));
    EXPECT_EQ(pane.toolButton()->text(), "Install…");
    EXPECT_FALSE(shows(window, QStringLiteral("Your shell finds %1/vemra first. Remove that copy, or the terminal keeps using it.").arg(shadowing)));
    shoot(window, "settings-general");

    pane.toolButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toolStatus() == CommandLineTool::Status::installed(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toolOnPath().has_value(); }, 60000));
    settle();
    EXPECT_EQ(QFileInfo(links + "/vemra").symLinkTarget(), tool);
    EXPECT_TRUE(shows(window, links + "/vemra, linked to this app"));
    EXPECT_EQ(pane.toolButton()->text(), "Remove…");
    EXPECT_TRUE(shows(window, QStringLiteral("Your shell finds %1/vemra first. Remove that copy, or the terminal keeps using it.").arg(shadowing)));
    shoot(window, "settings-general-shadowed");

    pane.toolButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toolStatus() == CommandLineTool::Status::notInstalled(); }, 60000));
    settle();
    EXPECT_FALSE(QFileInfo::exists(links + "/vemra"));
    EXPECT_TRUE(shows(window, "Not installed"));

    // A link to another program: named with ~ for the home folder; Install… replaces it.
    ASSERT_TRUE(QFile::link(shadowing + "/vemra", links + "/vemra"));
    await([&](auto done) { model->refreshTerminal(done); });
    settle();
    EXPECT_TRUE(shows(window, "Another vemra: ~/bin/vemra"));
    EXPECT_EQ(pane.toolButton()->text(), "Install…");

    // The shell switch edits the start-up file in HOME, and springs back when it cannot.
    SwitchRow* shell = pane.shellSwitch();
    EXPECT_EQ(shell->label(), "ssh and askpass in ~/.zshrc");
    shell->control()->click();
    settle();
    EXPECT_TRUE(readFile(home.file(".zshrc")).contains("# >>> vemra >>>"));
    EXPECT_TRUE(shell->control()->isChecked());
    shell->control()->click();
    settle();
    EXPECT_FALSE(readFile(home.file(".zshrc")).contains("# >>> vemra >>>"));
    EXPECT_FALSE(shell->control()->isChecked());
    writeFile(home.file(".zshrc"), QByteArray("\xff\xfe binary", 9));
    shell->control()->click();
    settle();
    EXPECT_FALSE(shell->control()->isChecked());
    EXPECT_TRUE(model->toast() && model->toast()->isError);
}

TEST_F(SettingsViews, GeneralInABuildWithoutTheTool)
{
    AppModel::Options o = options();
    o.toolDirectory = home.file("links");
    o.tool = std::nullopt;
    o.environment.insert("PATH", "/usr/bin:/bin");
    o.loginShell = "/bin/zsh";
    start(o);
    auto& pane = openPane<GeneralSettings>(SettingsSection::general);
    EXPECT_TRUE(shows(window, "Not in this build, use your package manager"));
    EXPECT_FALSE(pane.toolButton()->isVisibleTo(window));

    // No vemra for new shells: the block, which names vemra-askpass, cannot go in.
    await([&](auto done) { model->refreshTerminal(done); });
    settle();
    if (!model->toolOnPath()) {
        EXPECT_FALSE(pane.shellSwitch()->isEnabled());
        EXPECT_TRUE(shows(window, "Install the command first: the shell block points ssh at vemra-askpass, which a new "
                                  "shell would not find yet."));
        shoot(window, "settings-general-no-command");
    }

    // The texts, case by case.
    const QString link = "/usr/local/bin/vemra";
    using St = CommandLineTool::Status;
    EXPECT_EQ(GeneralSettings::toolText(St::installed(), false, link), "/usr/local/bin/vemra, linked to this app");
    EXPECT_EQ(GeneralSettings::toolText(St::notInstalled(), true, link), "Not installed");
    EXPECT_EQ(GeneralSettings::toolText(St::other(QDir::homePath() + "/x/vemra"), false, link), "Another vemra: ~/x/vemra");
    // The home folder is shortened only as a whole leading folder.
    EXPECT_EQ(GeneralSettings::toolText(St::other(QDir::homePath() + "x/vemra"), true, link),
              "Another vemra: " + QDir::homePath() + "x/vemra");
    EXPECT_EQ(GeneralSettings::shadowText(St::installed(), link, link), std::nullopt);
    EXPECT_EQ(GeneralSettings::shadowText(St::installed(), std::nullopt, link), std::nullopt);
    EXPECT_EQ(GeneralSettings::shadowText(St::other("/opt/vemra"), QString("/opt/vemra"), link), std::nullopt);
}

// --- agents ----------------------------------------------------------------------

TEST_F(SettingsViews, AgentRulesSaveExactlyWhatReloads)
{
    start();
    const Paths& paths = vault.paths();
    auto& pane = openPane<AgentSettings>(SettingsSection::agents);
    // Opening writes nothing, not even an empty file.
    EXPECT_FALSE(QFileInfo::exists(paths.policy()));
    EXPECT_TRUE(shows(window, "deny recovery/**"));
    EXPECT_TRUE(shows(window, "allow **"));

    // What was saved reads back as the rules the checker uses.
    auto expectFile = [&](const QByteArray& text) {
        EXPECT_EQ(policyFile(paths), text);
        EXPECT_EQ(Policy::load(paths.policy()).rules, model->policy().rules);
        struct stat st {};
        ASSERT_EQ(::stat(paths.policy().toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    };
    // Return ends a field's edit: the row is saved as it shows.
    auto enter = [&](QLineEdit* field) {
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    };

    pane.addRule();
    settle();
    EXPECT_FALSE(QFileInfo::exists(paths.policy()));
    ASSERT_EQ(pane.rows().size(), 1u);
    type(pane.rows()[0].pattern, "   ");
    enter(pane.rows()[0].pattern);
    EXPECT_FALSE(QFileInfo::exists(paths.policy()));
    pane.rows()[0].pattern->clear();
    type(pane.rows()[0].pattern, "hosts/*/sudo ");
    enter(pane.rows()[0].pattern);
    expectFile("allow hosts/*/sudo\n");
    type(pane.rows()[0].command, "   ");
    enter(pane.rows()[0].command);
    expectFile("allow hosts/*/sudo\n");
    pane.setAllow(pane.rules()[0].id, false);
    expectFile("deny hosts/*/sudo\n");
    pane.rows()[0].command->clear();
    type(pane.rows()[0].command, "ssh");
    enter(pane.rows()[0].command);
    expectFile("deny hosts/*/sudo ssh\n");

    // The checker: as typed, an empty command as none, a path by its last component.
    QLineEdit* entry = pane.testEntryField();
    QLineEdit* command = pane.testCommandField();
    EXPECT_EQ(pane.result(), std::nullopt);
    entry->setText("hosts/web/sudo");
    EXPECT_EQ(pane.result(), "denied");
    EXPECT_TRUE(shows(window, "denied"));
    command->clear();
    EXPECT_EQ(pane.result(), "allowed");
    command->setText("/usr/bin/ssh");
    EXPECT_EQ(pane.result(), "denied");
    entry->setText("notes/diary");
    command->setText("cat");
    EXPECT_EQ(pane.result(), "denied");
    entry->setText("hosts/web/sudo");
    command->setText("ssh");

    // Rows the file could not hold as typed are left out and say why.
    pane.addRule();
    settle();
    const AgentSettings::Row second = pane.rows()[1];
    type(second.pattern, "hosts/a b");
    enter(second.pattern);
    expectFile("deny hosts/*/sudo ssh\n");
    EXPECT_TRUE(second.problem->isVisibleTo(window));
    EXPECT_TRUE(second.problem->text().startsWith("Not saved: the pattern \"hosts/a b\" holds a blank"));
    shoot(window, "settings-agents");
    // A pasted line break would have added an allow-all rule.
    second.pattern->selectAll();
    second.pattern->insert("x\nallow **");
    enter(second.pattern);
    expectFile("deny hosts/*/sudo ssh\n");
    EXPECT_TRUE(second.problem->isVisibleTo(window));
    EXPECT_EQ(second.problem->text(), "Not saved: the pattern holds a line break");
    second.pattern->selectAll();
    second.pattern->insert("x\tweb");
    settle();
    EXPECT_EQ(second.problem->text(), "Not saved: the pattern holds a tab");
    second.pattern->selectAll();
    second.pattern->insert("web/*");
    settle();
    EXPECT_FALSE(second.problem->isVisibleTo(window));
    enter(second.pattern);
    expectFile("deny hosts/*/sudo ssh\nallow web/*\n");
    // Saved once, the row keeps its rule in the file while an edit cannot be saved.
    second.command->insert("a\tb");
    enter(second.command);
    expectFile("deny hosts/*/sudo ssh\nallow web/*\n");
    EXPECT_EQ(second.problem->text(), "Not saved: the command holds a tab.\nThe saved rule \"allow web/*\" still applies.");
    second.command->clear();
    second.command->insert("git");
    enter(second.command);
    expectFile("deny hosts/*/sudo ssh\nallow web/* git\n");

    // Removing rows saves the rest; the last rule gone leaves an empty file.
    pane.removeRule(pane.rules()[0].id);
    settle();
    expectFile("allow web/* git\n");
    EXPECT_EQ(pane.result(), "allowed");
    pane.rows()[0].remove->click();
    settle();
    expectFile("");
    EXPECT_TRUE(pane.rows().empty());

    // Reopening writes nothing: the file keeps its time.
    model->savePolicy({{PolicyRule::Kind::deny, "hosts/*", QString("ssh")}});
    const QDateTime written = QFileInfo(paths.policy()).lastModified();
    QTest::qWait(20);
    auto& again = openPane<AgentSettings>(SettingsSection::agents);
    ASSERT_EQ(again.rows().size(), 1u);
    EXPECT_EQ(again.rows()[0].pattern->text(), "hosts/*");
    EXPECT_EQ(again.rows()[0].command->text(), "ssh");
    EXPECT_EQ(QFileInfo(paths.policy()).lastModified(), written);

    // A rules file that cannot be written, as on a full disk: an error toast,
    // the pane says so under the rules, and the rows stay.
    const QByteArray stored = policyFile(paths);
    {
        const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit full = saved;
        full.rlim_cur = 4;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        again.rows()[0].command->selectAll();
        again.rows()[0].command->insert("git");
        QTest::keyClick(again.rows()[0].command, Qt::Key_Return);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, ignored);
    }
    settle();
    EXPECT_TRUE(model->toast() && model->toast()->isError) << toastText().toStdString();
    EXPECT_TRUE(again.writeError()->isVisibleTo(window));
    EXPECT_EQ(again.writeError()->text(), "Not saved: " + model->toast()->text);
    EXPECT_EQ(again.rows()[0].command->text(), "git");
    EXPECT_EQ(policyFile(paths), stored);
    shoot(window, "settings-agents-not-written");

    // The rule the file last took is the one that still applies, not the
    // one it refused.
    again.rows()[0].pattern->selectAll();
    again.rows()[0].pattern->insert("hosts/");
    enter(again.rows()[0].pattern);
    EXPECT_TRUE(again.rows()[0].problem->text().endsWith("The saved rule \"deny hosts/* ssh\" still applies."))
        << again.rows()[0].problem->text().toStdString();
    EXPECT_EQ(policyFile(paths), stored);

    // A folder put in the file's place while the pane is open: the file is
    // not as read, so nothing is written; the toast gives the reader's
    // refusal, the pane shows it and keeps the row's change.
    QFile::remove(paths.policy());
    QDir().mkpath(paths.policy());
    again.rows()[0].pattern->selectAll();
    again.rows()[0].pattern->insert("hosts/*");
    enter(again.rows()[0].pattern);
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(model->toast()->text, "the rules file " + paths.policy() + " is a folder");
    EXPECT_TRUE(again.refusal()->isVisibleTo(window));
    EXPECT_TRUE(again.fileChanged()->isVisibleTo(window));
    EXPECT_FALSE(again.writeError()->isVisibleTo(window));
    ASSERT_EQ(again.rows().size(), 1u);
    EXPECT_EQ(again.rows()[0].command->text(), "git");
    EXPECT_TRUE(QFileInfo(paths.policy()).isDir());
}

// A row is written when its edit is finished, never while it is typed: a
// new row starts as Allow, so "**" typed for a deny rule would, saved at
// once, have let agents pass every entry past the defaults' denies. Return,
// the focus going on to another part of the window, choosing the kind and
// closing the window finish it; moving within the row or to another window
// does not. Escape, wherever it reaches the window from, cancels: a row never
// finished goes, an edited one shows as it was last written, then the window
// closes with the file as it was.
TEST_F(SettingsViews, AnAgentRuleIsWrittenOnlyOnceItsEditIsFinished)
{
    start();
    const Paths& paths = vault.paths();
    auto& pane = openPane<AgentSettings>(SettingsSection::agents);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    const auto allowed = [&](const QString& entry) {
        return model->policy().decision(entry, std::nullopt).allowed;
    };
    // The rows as the pane shows them.
    const auto shownRows = [&] {
        QStringList shown;
        for (const AgentSettings::Row& r : pane.rows())
            shown << r.kind->accessibleName() + " " + r.pattern->text() + " " + r.command->text();
        return shown;
    };

    pane.addRule();
    settle();
    const QUuid id = pane.rules()[0].id;
    EXPECT_TRUE(pane.rules()[0].allow);
    type(pane.rows()[0].pattern, "**");
    pane.rows()[0].command->setFocus();
    settle();
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere, 60000));
    elsewhere.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &elsewhere);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    settle();
    EXPECT_FALSE(QFileInfo::exists(paths.policy()));
    EXPECT_FALSE(allowed("recovery/github"));
    pane.setAllow(id, false);
    settle();
    EXPECT_EQ(policyFile(paths), "deny **\n");
    EXPECT_FALSE(allowed("hosts/web/sudo"));

    // Each way an edit ends writes the row as it shows; until then the file
    // keeps it as it was last finished. Each Escape is tried on an edited
    // row and on one just added with "**" typed.
    using Row = AgentSettings::Row;
    pane.addRule();
    settle();
    // The kind's menu takes the first Escape and the window stays.
    const auto escapeMenuThenKind = [&](const Row& r) {
        r.kind->setFocus();
        bool shut = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* menu = QApplication::activePopupWidget(); menu && !shut) {
                shut = true;
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        closer.start(20);
        r.kind->click();
        closer.stop();
        EXPECT_TRUE(shut);
        EXPECT_TRUE(window->isVisible());
        QTest::keyClick(r.kind, Qt::Key_Escape);
    };
    const std::tuple<const char*, std::function<void(const Row&)>, bool> ways[] = {
        {"Return in the pattern", [](const Row& r) { QTest::keyClick(r.pattern, Qt::Key_Return); }, true},
        {"Return in the command", [](const Row& r) { QTest::keyClick(r.command, Qt::Key_Return); }, true},
        {"the checker's field", [&](const Row&) { pane.testEntryField()->setFocus(); }, true},
        {"another row", [&](const Row&) { pane.rows()[1].pattern->setFocus(); }, true},
        {"the window closed", [&](const Row&) { window->close(); }, true},
        {"Escape in the pattern", [](const Row& r) { QTest::keyClick(r.pattern, Qt::Key_Escape); }, false},
        {"Escape in the command",
         [](const Row& r) {
             r.command->setFocus();
             QTest::keyClick(r.command, Qt::Key_Escape);
         },
         false},
        {"Escape in the kind's menu, then on the kind", escapeMenuThenKind, false},
        {"Escape with no field focused",
         [&](const Row& r) {
             r.pattern->clearFocus();
             QTest::keyClick(window, Qt::Key_Escape);
         },
         false},
    };
    int n = 0;
    for (const auto& [way, act, finishes] : ways) {
        for (const bool added : {false, true}) {
            if (finishes && added) continue;
            SCOPED_TRACE(std::string(way) + (added ? ", a rule just added" : ""));
            if (!window->isVisible()) {
                window->show();
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
                settle();
            }
            const QByteArray before = policyFile(paths);
            const QStringList shown = shownRows();
            if (added) {
                pane.addRule();
                settle();
            }
            const Row row = added ? pane.rows().back() : pane.rows()[0];
            row.pattern->selectAll();
            type(row.pattern, added ? QStringLiteral("**") : QStringLiteral("hosts/%1").arg(++n));
            EXPECT_EQ(policyFile(paths), before);
            act(row);
            settle();
            if (finishes) {
                EXPECT_EQ(policyFile(paths), QStringLiteral("deny hosts/%1\n").arg(n).toUtf8());
                continue;
            }
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(policyFile(paths), before);
            EXPECT_EQ(shownRows(), shown);
        }
    }
    EXPECT_FALSE(allowed("recovery/github"));
}

// A saved rule goes only with its row's remove button. Its pattern edited
// into one the file cannot hold, or blanked, the row says why and that the
// saved rule still applies, and however the pane is then left (the edit
// finished with Return or still being typed) the file keeps the rule: an
// agent's read of an entry it denies is refused by the real command.
TEST_F(SettingsViews, ASavedRuleStandsWhileItsRowCannotBeSavedHoweverThePaneIsLeft)
{
    put("hosts/web/sudo", "pw");
    start();
    const Paths& paths = vault.paths();
    MainWindow main(*model);
    main.show();
    Environment agent = environment();
    agent.insert("VEMRA_AGENT", "builder");
    const QByteArray stored = "deny hosts/**\n";
    const QString stands = ".\nThe saved rule \"deny hosts/**\" still applies.";

    const std::pair<const char*, std::function<void()>> ways[] = {
        {"another pane", [&] { QTest::mouseClick(window->row(SettingsSection::general), Qt::LeftButton); }},
        {"the close button",
         [&] { QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window->windowHandle()); }},
        {"Ctrl+W", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); }},
        {"Quit",
         [] {
             QTimer::singleShot(0, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier); });
             QApplication::exec();
         }},
        {"Escape", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
    };
    const std::pair<QString, QString> edits[] = {
        {"hosts/", "Not saved: the pattern \"hosts/\" matches no entry name"},
        {"   ", "Not saved: the pattern is empty (the row's remove button removes the rule)"},
        {"", "Not saved: the pattern is empty (the row's remove button removes the rule)"},
    };
    for (const auto& [way, leave] : ways) {
        for (const auto& [typed, why] : edits) {
            for (const bool finished : {true, false}) {
                SCOPED_TRACE(std::string(way) + ", \"" + typed.toStdString() + "\"" + (finished ? ", finished" : ""));
                main.show();
                model->savePolicy({{PolicyRule::Kind::deny, "hosts/**", std::nullopt}});
                auto& pane = openPane<AgentSettings>(SettingsSection::agents);
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
                ASSERT_EQ(pane.rows().size(), 1u);
                const AgentSettings::Row row = pane.rows()[0];
                row.pattern->setFocus();
                row.pattern->selectAll();
                QTest::keyClick(row.pattern, Qt::Key_Delete);
                type(row.pattern, typed);
                if (finished) QTest::keyClick(row.pattern, Qt::Key_Return);
                settle();
                EXPECT_EQ(policyFile(paths), stored);
                EXPECT_TRUE(row.problem->isVisibleTo(window));
                EXPECT_TRUE(row.problem->text().startsWith(why)) << row.problem->text().toStdString();
                EXPECT_TRUE(row.problem->text().endsWith(stands)) << row.problem->text().toStdString();
                EXPECT_FALSE(model->policy().decision("hosts/web/sudo", std::nullopt).allowed);

                leave();
                settle();
                // Only another pane leaves the window open.
                EXPECT_EQ(window->isVisible(), way == std::string("another pane"));
                EXPECT_EQ(policyFile(paths), stored);
                const SubprocessResult read = Subprocess::run(QStringLiteral(VEMRA_CLI), {"show", "hosts/web/sudo"}, agent);
                EXPECT_EQ(read.status, 3) << read.stderrText().toStdString();
                EXPECT_TRUE(read.stdout.empty());
                EXPECT_EQ(read.stderrText().trimmed(),
                          "vemra: agent builder may not read hosts/web/sudo: denied by the rule \"deny hosts/**\"");
            }
        }
    }

    // Marked rows as a person sees them, beside a new one never saved; each
    // remove button then takes its row's rule away.
    main.show();
    model->savePolicy(
        {{PolicyRule::Kind::deny, "hosts/**", std::nullopt}, {PolicyRule::Kind::allow, "web/*", QString("git")}});
    auto& pane = openPane<AgentSettings>(SettingsSection::agents);
    pane.addRule();
    settle();
    for (const auto& [i, typed] : {std::pair{0, "hosts/"}, {1, ""}, {2, "web/ x"}}) {
        pane.rows()[i].pattern->selectAll();
        QTest::keyClick(pane.rows()[i].pattern, Qt::Key_Delete);
        type(pane.rows()[i].pattern, typed);
        QTest::keyClick(pane.rows()[i].pattern, Qt::Key_Return);
    }
    settle();
    EXPECT_EQ(policyFile(paths), "deny hosts/**\nallow web/* git\n");
    shoot(window, "settings-agents-kept-rules");
    pane.rows()[0].remove->click();
    settle();
    EXPECT_EQ(policyFile(paths), "allow web/* git\n");
    pane.rows()[0].remove->click();
    settle();
    EXPECT_EQ(policyFile(paths), "");
    EXPECT_EQ(pane.rows().size(), 1u);
}

// --- backup ------------------------------------------------------------------------

TEST_F(SettingsViews, TabGoesThroughAgentRulesAsShownAlsoOnesAddedLater)
{
    start();
    auto& pane = openPane<AgentSettings>(SettingsSection::agents);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    namespace S = SettingsTexts;
    // Rules added after the pane was built come before "Add rule", as they show.
    const QStringList rule = {"dropdown", S::patternPlaceholder, S::anyCommand};
    const QStringList rest = {S::addRule, S::testEntryPlaceholder, S::testCommandPlaceholder};
    for (int rules = 1; rules <= 2; ++rules) {
        pane.addRule();
        settle();
        QStringList order;
        for (int i = 0; i < rules; ++i) order << rule;
        expectTabOrder(pane.rows()[0].kind, order + rest);
    }
}

TEST_F(SettingsViews, BackupPaneTextsChecklistAndActions)
{
    for (int i = 0; i < 3; ++i) put(QStringLiteral("web/site-%1").arg(i), "pw");
    start();
    QStringList launched;
    AppModel::setLauncher([&](const QStringList& arguments) { launched = arguments; });
    auto& pane = openPane<BackupSettings>(SettingsSection::backup);
    const bool keyring = BackupKeychain::accessGroup().has_value();

    // The folder's line: a path in the path font, the sentence that stands in for one in the text's.
    const auto folderLineFont = [&](const QString& text) {
        for (auto* l : window->findChildren<views::ElidedLabel*>())
            if (l->fullText() == text && l->isVisibleTo(window)) return l->font();
        ADD_FAILURE() << "no line " << text.toStdString();
        return QFont();
    };

    // No folder yet.
    EXPECT_TRUE(shows(window, "Keep a copy in a folder you choose"));
    EXPECT_TRUE(shows(window, "No folder chosen yet. Choose a synced or removable folder."));
    EXPECT_EQ(folderLineFont("No folder chosen yet. Choose a synced or removable folder."),
              views::theme::font(views::theme::Font::secondary));
    EXPECT_TRUE(shows(window, "No copy made yet"));
    CheckRow* copy = checkRow(window, "Vault copy");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), "Vault copy in a folder");
    EXPECT_FALSE(copy->done());
    EXPECT_FALSE(buttonNamed(window, "Back up now")->isEnabled());
    EXPECT_FALSE(buttonNamed(window, "Copy the key file here…")->isEnabled());
    EXPECT_FALSE(buttonNamed(window, "Test the restore…")->isEnabled());
    EXPECT_TRUE(shows(window, "1 backup key besides the keys in the vault folder. Keep the key file and its passphrase apart."));
    EXPECT_EQ(checkRow(window, "Key in the keyring") != nullptr, keyring);
    EXPECT_EQ(buttonNamed(window, "Copy the key into the keyring…") != nullptr, keyring);
    EXPECT_FALSE(buttonNamed(window, "Remove from the keyring…"));
    EXPECT_TRUE(shows(window, keyring ? "The keyring keeps the key on this computer. Vemra asks you to confirm before it "
                                        "uses it. Heirs cannot reach the keyring, they use the key file or the pages. "
                                        "Replace the key when a file leaked, or to cut off a trusted person."
                                      : "No keyring answers on this computer, so the key stays a file. Replace the key "
                                        "when a file leaked, or to cut off a trusted person."));
    shoot(window, keyring ? "settings-backup-empty-keyring" : "settings-backup-empty");

    // A chosen folder, with the automatic copy off.
    model->setMirrorEnabled(false);
    std::vector<PanelRequest> panels;
    setPanelHook([&](const PanelRequest& r) -> std::optional<QString> {
        panels.push_back(r);
        return r.folder ? mirror() : writeKeyFile(home.file("vemra-backup-key-2026-01-01.age"), oldIdentity());
    });
    buttonNamed(window, "Change folder…")->click();
    settle();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0].folder);
    EXPECT_EQ(panels[0].message, "Choose the folder for the copy of the vault");
    EXPECT_EQ(setting("mirrorDestination"), mirror());
    EXPECT_TRUE(shows(window, "Keep a copy in mirror"));
    EXPECT_TRUE(shows(window, "~/mirror"));
    EXPECT_EQ(folderLineFont("~/mirror"), views::theme::font(views::theme::Font::mono));
    EXPECT_EQ(copy->text(), "Vault copy in mirror");
    EXPECT_FALSE(model->mirrorEnabled());
    EXPECT_FALSE(model->lastBackup());

    // "Back up now" copies though the switch is off.
    buttonNamed(window, "Back up now")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastBackup().has_value() && !model->backingUp(); }, 60000));
    settle();
    EXPECT_TRUE(QFileInfo::exists(mirror() + "/vault/.age-recipients"));
    EXPECT_TRUE(copy->done());
    EXPECT_TRUE(copy->text().startsWith("Vault copy: 3 entries, ")) << copy->text().toStdString();
    EXPECT_TRUE(buttonNamed(window, "Test the restore…")->isEnabled());

    // The key file beside the copy, once it opened with its passphrase.
    buttonNamed(window, "Copy the key file here…")->click();
    settle();
    KeyFileCopySheet* copySheet = pane.copySheet();
    ASSERT_TRUE(copySheet);
    type(copySheet->passphraseField(), passphrase);
    QTest::keyClick(copySheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.copySheet(); }, 60000));
    settle();
    CheckRow* keyFile = checkRow(window, "Key file next to the copy");
    EXPECT_TRUE(keyFile->done());
    EXPECT_EQ(keyFile->text(), "Key file next to the copy: vemra-backup-key-2026-01-01.age");
    // The user turned the automatic copy off before: choosing the folder left it so.
    EXPECT_FALSE(shows(window, "Automatic copy turned on: every change goes to mirror."));

    // A change the copy does not hold yet, with the automatic copy off.
    put("web/site-new", "pw");
    await([&](auto done) { model->refresh(done); });
    settle();
    EXPECT_FALSE(copy->done());
    EXPECT_TRUE(copy->text().startsWith("Vault copy: older than the vault, made ")) << copy->text().toStdString();
    QPushButton* again = nullptr;
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == "Back up now" && b->isVisibleTo(window) && b->y() > copy->y()) again = b;
    ASSERT_NE(again, nullptr);
    shoot(window, keyring ? "settings-backup-older-keyring" : "settings-backup-older");
    again->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->backingUp() && model->copyUpToDate(); }, 60000));
    settle();
    EXPECT_TRUE(copy->done());
    EXPECT_TRUE(copy->text().startsWith("Vault copy: 4 entries, ")) << copy->text().toStdString();
    EXPECT_FALSE(again->isVisibleTo(window));

    // The rehearsal is our own program again, detached.
    buttonNamed(window, "Test the restore…")->click();
    EXPECT_EQ(launched, (QStringList{"--dry-run", "--restore"}));

    // The rehearsal's copy of the program writes "restoreTested"; the open
    // pane reads it within a second.
    CheckRow* tested = checkRow(window, "Restore tested");
    EXPECT_FALSE(tested->done());
    QSettings("Vemra", "Vemra").sync();
    const QString conf = QSettings("Vemra", "Vemra").fileName();
    const SubprocessResult wrote = Subprocess::run(
        "/bin/sh", {"-c", "printf 'restoreTested=true\\nrestoreTestedAt=2026-01-01T00:00:00Z\\n' >> \"$0\"", conf}, {});
    ASSERT_EQ(wrote.status, 0);
    scheduler->advance(1);
    settle();
    EXPECT_TRUE(tested->done());
    EXPECT_TRUE(pane.restoreTested());
    shoot(window, keyring ? "settings-backup-keyring" : "settings-backup");

    // A failed run after a success keeps its text but is not done.
    const QString text = copy->text();
    QDir(mirror()).removeRecursively();
    writeFile(mirror(), "a file where the folder was");
    buttonNamed(window, "Back up now")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->backupError().has_value() && !model->backingUp(); }, 60000));
    settle();
    EXPECT_FALSE(copy->done());
    EXPECT_EQ(copy->text().section(u',', 0, 0), text.section(u',', 0, 0));
    EXPECT_TRUE(shows(window, *model->backupError()));
    shoot(window, "settings-backup-failed");
}

// While the pane is open: the switch asks for a folder while there is none,
// what choosing the first folder turned on is said until the switch is
// turned off, and the times of the last copy move on with the clock.
TEST_F(SettingsViews, BackupPaneFollowsTheSwitchAndTheClock)
{
    put("web/site", "pw");
    start();
    openPane<BackupSettings>(SettingsSection::backup);
    std::optional<QString> folder;
    std::vector<PanelRequest> panels;
    setPanelHook([&](const PanelRequest& r) {
        panels.push_back(r);
        return folder;
    });
    Switch* copyOn = window->findChild<SwitchRow*>()->control();
    copyOn->click();
    settle();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0].folder);
    EXPECT_EQ(panels[0].message, "Choose the folder for the copy of the vault");
    EXPECT_FALSE(copyOn->isChecked());
    EXPECT_FALSE(model->mirrorEnabled());
    EXPECT_FALSE(model->mirrorDestination());
    EXPECT_TRUE(shows(window, "Keep a copy in a folder you choose"));

    folder = mirror();
    const QString turnedOn = "Automatic copy turned on: every change goes to mirror.";
    buttonNamed(window, "Change folder…")->click();
    settle();
    EXPECT_TRUE(model->mirrorEnabled());
    EXPECT_TRUE(shows(window, turnedOn));
    scheduler->advance(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastBackup().has_value() && !model->backingUp(); }, 60000));
    settle();
    shoot(window, "settings-backup-turned-on");
    copyOn->click();
    settle();
    EXPECT_FALSE(model->mirrorEnabled());
    EXPECT_FALSE(shows(window, turnedOn));
    // With a folder, the switch asks nothing.
    copyOn->click();
    settle();
    EXPECT_TRUE(model->mirrorEnabled());
    EXPECT_TRUE(copyOn->isChecked());
    EXPECT_EQ(panels.size(), 2u);
    copyOn->click();
    settle();

    const QDateTime made = *model->lastBackup();
    CheckRow* copy = checkRow(window, "Vault copy");
    ASSERT_TRUE(copy);
    const std::pair<int, QString> ages[] = {{0, "now"}, {5, "5 sec. ago"}, {65, "1 min. ago"}};
    for (const auto& [seconds, age] : ages) {
        scheduler->advance(double(scheduler->now().secsTo(made.addSecs(seconds))));
        settle();
        EXPECT_TRUE(shows(window, "Last copy " + age + ", 1 entry")) << age.toStdString();
        EXPECT_TRUE(copy->text().endsWith(age)) << copy->text().toStdString();
    }
}

// --- keyring -------------------------------------------------------------------------

QString secretToolLookup(const QString& recipient)
{
    const SubprocessResult r = Subprocess::run(
        "/usr/bin/secret-tool", {"lookup", "service", BackupKeychain::service, "account", recipient}, processEnvironment());
    return r.status == 0 ? r.stdoutText() : QString();
}

// A run into a folder that another run holds (another Vemra, say) waits for
// its turn: the pane says so while the vault stays usable, and the copy is
// made once the other run ends.
TEST_F(SettingsViews, BackupPaneSaysARunWaitsForAnotherIntoTheFolder)
{
    put("web/site", "pw");
    std::atomic<int> workerCalls = 0;
    AppModel::Options o = options();
    o.onWorkerCall = [&] { ++workerCalls; };
    start(o);
    model->setMirrorDestination(mirror());
    auto& pane = openPane<BackupSettings>(SettingsSection::backup);
    std::optional<Mirror::Turn> other = Mirror(vault.paths()).turn(mirror());

    const QString waiting = "Waiting for another copy…";
    bool done = false;
    model->backupNow([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->backupActivity() == waiting; }, 60000));
    settle();
    EXPECT_TRUE(shows(window, waiting));
    EXPECT_FALSE(buttonNamed(window, "Back up now")->isEnabled());
    expectFits(pane);
    shoot(window, "settings-backup-waiting");
    // The vault's own work goes on meanwhile.
    await([&](auto finished) { model->refresh(finished); });
    // It asks again, and waits on.
    const size_t pending = scheduler->pendingCount();
    const int calls = workerCalls;
    scheduler->advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workerCalls > calls && scheduler->pendingCount() == pending; }, 60000));
    EXPECT_EQ(model->backupActivity(), waiting);
    EXPECT_FALSE(done);
    EXPECT_FALSE(QFileInfo::exists(mirror() + "/vault"));

    other.reset();
    scheduler->advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    settle();
    EXPECT_EQ(toastText(), "Backed up 1 entry to mirror");
    EXPECT_FALSE(shows(window, waiting));
    EXPECT_TRUE(buttonNamed(window, "Back up now")->isEnabled());
    EXPECT_EQ(vault.decrypt(mirror() + "/vault/web/site.age"), "pw");
}

// A copy of this very program, installed beside the command-line tool, runs a
// mirror after its own file has gone: removed, the run says that the program
// archive was not updated; replaced by an upgrade, the archive holds what is
// installed now.
TEST_F(SettingsViews, ARunWhoseProgramFileIsGoneSaysWhatBecameOfTheArchive)
{
    const QString test = QStringLiteral("SettingsViews.ARunWhoseProgramFileIsGoneSaysWhatBecameOfTheArchive");
    const QByteArray mode = qgetenv("VEMRA_TEST_PROGRAM_GONE");
    if (mode.isEmpty()) {
        for (const char* gone : {"removed", "replaced"}) {
            SCOPED_TRACE(gone);
            const QString folder = home.file(QStringLiteral("program-") + gone);
            QDir().mkpath(folder);
            ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), folder + "/vemra-app"));
            ASSERT_TRUE(QFile::copy(QStringLiteral(VEMRA_CLI), folder + "/vemra"));
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("VEMRA_TEST_PROGRAM_GONE", gone);
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(folder + "/vemra-app", {"--gtest_filter=" + test});
            ASSERT_TRUE(child.waitForFinished(-1));
            const QString output = QString::fromUtf8(child.readAll());
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        }
        return;
    }

    // The child: its file goes before anything else happens.
    const QString self = QCoreApplication::applicationFilePath();
    if (mode == "removed") {
        ASSERT_TRUE(QFile::remove(self));
    } else {
        // An upgrade: a new file renamed over the old one.
        ASSERT_TRUE(QFile::copy(self, self + ".new"));
        ASSERT_EQ(::rename(QFile::encodeName(self + ".new").constData(), QFile::encodeName(self).constData()), 0);
    }
    put("web/site", "pw");
    start();
    model->setMirrorDestination(mirror());
    openPane<BackupSettings>(SettingsSection::backup);
    buttonNamed(window, "Back up now")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastBackup().has_value() && !model->backingUp(); }, 240000));
    settle();
    EXPECT_EQ(vault.decrypt(mirror() + "/vault/web/site.age"), "pw");
    const QString notUpdated = "Vemra.app.zip was not updated: the program file Vemra was started from is gone, moved or "
                               "removed since. Start Vemra again where it is installed.";
    if (mode == "removed") {
        EXPECT_FALSE(QFileInfo::exists(mirror() + "/Vemra.app.zip"));
        EXPECT_EQ(model->archiveNotWritten(), notUpdated);
        EXPECT_TRUE(shows(window, notUpdated));
        EXPECT_EQ(toastText(), "Backed up 1 entry to mirror. " + notUpdated);
        EXPECT_TRUE(model->toast()->isError);
        EXPECT_TRUE(std::get<3>(auditLines().back()).endsWith(" removed, Vemra.app.zip not updated"));
    } else {
        EXPECT_TRUE(QFileInfo::exists(mirror() + "/Vemra.app.zip"));
        EXPECT_EQ(model->archiveNotWritten(), std::nullopt);
        EXPECT_FALSE(shows(window, notUpdated));
        EXPECT_EQ(toastText(), "Backed up 1 entry to mirror");
    }
    shoot(window, QStringLiteral("settings-backup-program-") + mode);
}

TEST_F(SettingsViews, KeyringCopySheetAndRemoval)
{
    if (!BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    enableMirror();
    start();
    writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    model->refreshKeyFiles();
    auto& pane = openPane<BackupSettings>(SettingsSection::backup);
    const QString recipient = vault.backupRecipient();

    buttonNamed(window, "Copy the key into the keyring…")->click();
    settle();
    KeychainCopySheet* sheet = pane.keychainSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->keyFile(), mirror() + "/vemra-backup-key-2026-01-01.age");
    EXPECT_EQ(sheet->keyFileLabel()->text(), "vemra-backup-key-2026-01-01.age");
    EXPECT_EQ(sheet->keyFileLabel()->color(), theme::Color::textPrimary);
    EXPECT_FALSE(sheet->copyButton()->isEnabled());
    // Return does nothing while the copy button is disabled.
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_FALSE(sheet->busy());
    EXPECT_TRUE(sheet->isVisible());
    sheet->passphraseField()->setText("wrong words");
    EXPECT_TRUE(sheet->copyButton()->isEnabled());
    shoot(sheet, "keyring-sheet-form");

    // A wrong passphrase: the text stays for another try.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }, 60000));
    settle();
    EXPECT_EQ(sheet->error(), "the passphrase did not open the backup key");
    EXPECT_TRUE(shows(sheet, "the passphrase did not open the backup key"));
    EXPECT_EQ(sheet->passphraseField()->text(), "wrong words");
    EXPECT_TRUE(sheet->copyButton()->isEnabled());
    EXPECT_FALSE(sheet->done());
    shoot(sheet, "keyring-sheet-error");

    // A key of another vault, picked instead, is refused.
    const QString foreign = writeKeyFile(home.file("foreign.age"), bootstrap().createBackupIdentity().identity);
    setPanelHook([&](const PanelRequest&) -> std::optional<QString> { return foreign; });
    buttonNamed(sheet, "Choose…")->click();
    sheet->passphraseField()->setText(passphrase);
    sheet->copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }, 60000));
    EXPECT_EQ(sheet->error(), "this key file does not belong to this vault");
    EXPECT_TRUE(secretToolLookup(recipient).isEmpty());
    EXPECT_TRUE(keyringItems().empty());

    // The right file: the key is in the keyring and the audit says so.
    setPanelHook([&](const PanelRequest&) -> std::optional<QString> { return mirror() + "/vemra-backup-key-2026-01-01.age"; });
    buttonNamed(sheet, "Choose…")->click();
    sheet->copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->done(); }, 60000));
    settle();
    EXPECT_EQ(sheet->title()->text(), "Key in the keyring");
    EXPECT_TRUE(sheet->passphraseField()->text().isEmpty());
    EXPECT_TRUE(shows(sheet, "The backup key is in the keyring"));
    EXPECT_EQ(secretToolLookup(recipient).trimmed(), QString::fromUtf8(readFile(vault.backupIdentity())).trimmed());
    EXPECT_EQ(auditLines().back(), AuditLine("backup", "", "", "key copied into the keyring"));
    shoot(sheet, "keyring-sheet-done");
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_FALSE(pane.keychainSheet());

    // The pane now offers the removal, which asks first.
    CheckRow* inKeyring = checkRow(window, "Key in the keyring");
    EXPECT_TRUE(inKeyring->done());
    EXPECT_EQ(inKeyring->text(), "Key in the keyring");
    buttonNamed(window, "Remove from the keyring…")->click();
    settle();
    QMessageBox* box = pane.removalConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Remove the backup key from the keyring?");
    EXPECT_FALSE(secretToolLookup(recipient).isEmpty());
    QPushButton* remove = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Remove") remove = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->keychainCurrentRecipient(); }, 60000));
    settle();
    EXPECT_TRUE(secretToolLookup(recipient).isEmpty());
    EXPECT_EQ(toastText(), "Removed the backup key from the keyring");
    EXPECT_TRUE(buttonNamed(window, "Copy the key into the keyring…"));
}

// "Copy the key file here…" asks the picked file's passphrase in a sheet and
// takes it only as this vault's current key: another vault's key file under
// the name of ours is refused there, and ours stays as it was.
TEST_F(SettingsViews, CopyTheKeyFileHereOpensItFirst)
{
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    const QString own = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    const QByteArray ownBytes = readFile(own);
    model->refreshKeyFiles();
    auto& pane = openPane<BackupSettings>(SettingsSection::backup);
    CheckRow* keyFile = checkRow(window, "Key file next to the copy");
    ASSERT_TRUE(keyFile);
    EXPECT_TRUE(keyFile->done());

    QString picked = writeOtherVaultsKeyFile(home.file("vemra-backup-key-2026-01-01.age"));
    setPanelHook([&](const PanelRequest&) { return std::optional<QString>(picked); });
    buttonNamed(window, "Copy the key file here…")->click();
    settle();
    KeyFileCopySheet* sheet = pane.copySheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title()->text(), "Copy the key file here");
    EXPECT_EQ(sheet->keyFileLabel()->text(), "vemra-backup-key-2026-01-01.age");
    EXPECT_FALSE(sheet->copyButton()->isEnabled());
    type(sheet->passphraseField(), "another vault's passphrase");
    EXPECT_EQ(sheet->passphraseField()->echoMode(), QLineEdit::Password);
    shoot(sheet, "copy-key-file-sheet");
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }, 60000));
    settle();
    const QString refused =
        "vemra-backup-key-2026-01-01.age holds another backup key, not this vault's: it opens nothing in the vault copy";
    EXPECT_EQ(sheet->error(), refused);
    EXPECT_TRUE(shows(sheet, refused));
    shoot(sheet, "copy-key-file-sheet-refused");
    EXPECT_EQ(readFile(own), ownBytes);
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{own});

    // An archive chosen instead: no age run tells it apart, its form does.
    picked = writeAgeArchive(home.file("photos.tar.age"));
    buttonNamed(sheet, "Choose…")->click();
    settle();
    EXPECT_EQ(sheet->keyFileLabel()->text(), "photos.tar.age");
    sheet->copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }, 60000));
    EXPECT_EQ(sheet->error(), "photos.tar.age is not a backup key file: it is encrypted to a key, not protected by a passphrase");
    EXPECT_FALSE(QFileInfo::exists(mirror() + "/photos.tar.age"));

    // This vault's key under a name of its own: copied, and the sheet closes.
    picked = writeKeyFile(home.file("spare-key.age"), oldIdentity());
    buttonNamed(sheet, "Choose…")->click();
    sheet->passphraseField()->setText(passphrase);
    sheet->copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.copySheet(); }, 60000));
    settle();
    EXPECT_EQ(toastText(), "Copied spare-key.age next to the vault copy");
    EXPECT_EQ(keyFile->text(), "Key file next to the copy: spare-key.age, vemra-backup-key-2026-01-01.age");
    EXPECT_EQ(readFile(mirror() + "/spare-key.age"), readFile(picked));
}

// A key file of a replaced key, put back beside the copy, is not ticked: the
// pane names it as an earlier key that opens nothing.
TEST_F(SettingsViews, AnEarlierKeyFileBesideTheCopyIsNamed)
{
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    const QString oldKey = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    const QByteArray oldBytes = readFile(oldKey);
    model->refreshKeyFiles();
    const Bootstrap::BackupIdentity fresh = bootstrap().createBackupIdentity();
    std::optional<bool> replaced;
    model->replaceBackupKey(
        fileSource(oldKey), fresh.identity, fresh.recipient,
        AppModel::stageKeyFile(model->paths(), home.file("vemra-backup-key-2026-12-06.age"),
                               toByteArray(bootstrap().encryptWithPassphrase(fresh.identity, "a brand new passphrase")),
                               std::make_shared<const QString>("a brand new passphrase")),
        [&](AppModel::Replacement) { replaced = true; }, [&](AppModel::ReplaceFailure) { replaced = false; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return replaced.has_value(); }, 240000));
    ASSERT_TRUE(*replaced);
    // The new key file lies elsewhere; the old one is taken back out of the Trash.
    ASSERT_FALSE(QFileInfo::exists(oldKey));
    writeFile(oldKey, oldBytes);
    model->refreshKeyFiles();
    openPane<BackupSettings>(SettingsSection::backup);
    CheckRow* keyFile = checkRow(window, "Key file next to the copy");
    ASSERT_TRUE(keyFile);
    EXPECT_FALSE(keyFile->done());
    EXPECT_EQ(keyFile->text(), "Key file next to the copy");
    EXPECT_TRUE(shows(window, "vemra-backup-key-2026-01-01.age holds an earlier backup key of this vault, replaced since: "
                              "it opens nothing in the vault copy, so it does not count."));
    EXPECT_FALSE(model->backupReady());
    shoot(window, "settings-backup-earlier-key-file");
}

TEST_F(SettingsViews, KeyringCopyGoesOnAfterCancel)
{
    if (!BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    start();
    const QString key = writeKeyFile(home.file("key.age"), oldIdentity());
    QWidget host;
    auto* sheet = new KeychainCopySheet(*model, key, &host);
    sheet->passphraseField()->setText(passphrase);
    sheet->copyButton()->click();
    EXPECT_TRUE(sheet->busy());
    QPointer<KeychainCopySheet> guard(sheet);
    buttonNamed(sheet, "Cancel")->click();
    settle();
    EXPECT_FALSE(guard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->keychainCurrentRecipient().has_value(); }, 60000));
    EXPECT_FALSE(secretToolLookup(vault.backupRecipient()).isEmpty());
}

// A rehearsal touches neither the keyring nor the real vault copy, and says so.
TEST_F(SettingsViews, RehearsalChangesNothing)
{
    enableMirror();
    start(QStringList{"--dry-run"});
    ASSERT_TRUE(model->isDryRun());
    const QString key = writeKeyFile(home.file("key.age"), oldIdentity());
    QWidget host;
    auto* sheet = new KeychainCopySheet(*model, key, &host);
    sheet->passphraseField()->setText(passphrase);
    sheet->copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }, 60000));
    EXPECT_FALSE(sheet->done());
    EXPECT_EQ(sheet->error(), "A rehearsal does not touch the keyring.");
    EXPECT_TRUE(keyringItems().empty());
    delete sheet;

    auto& pane = openPane<BackupSettings>(SettingsSection::backup);
    Q_UNUSED(pane);
    buttonNamed(window, "Back up now")->click();
    settle();
    EXPECT_EQ(toastText(), "A rehearsal does not touch your vault copy.");
    EXPECT_FALSE(QFileInfo::exists(mirror() + "/vault"));
    EXPECT_FALSE(model->lastBackup());

    // A first folder chosen in a rehearsal turns the copy on for it alone.
    delete window;
    window = nullptr;
    model.reset();
    AppSettings::store().clear();
    start(QStringList{"--dry-run"});
    openPane<BackupSettings>(SettingsSection::backup);
    setPanelHook([&](const PanelRequest&) { return std::optional<QString>(mirror()); });
    buttonNamed(window, "Change folder…")->click();
    settle();
    EXPECT_TRUE(model->mirrorEnabled());
    EXPECT_TRUE(shows(window, "Automatic copy turned on for this rehearsal only. A rehearsal copies nothing to mirror."));
    EXPECT_FALSE(shows(window, "Automatic copy turned on: every change goes to mirror."));
    shoot(window, "settings-backup-rehearsal");
    EXPECT_FALSE(AppSettings::store().contains("mirrorDestination"));
}

// What an action taken in the settings window says shows there, not in the
// main window beneath it; closed while it shows, the main window takes it on.
TEST_F(SettingsViews, AToastShowsInTheWindowItsActionWasTakenIn)
{
    enableMirror();
    start(QStringList{"--dry-run"});
    MainWindow main(*model);
    main.show();
    openPane<BackupSettings>(SettingsSection::backup);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    // A button's rehearsal refusal shows here, and only here.
    const auto refusesHere = [&](const QString& button) {
        buttonNamed(window, button)->click();
        settle();
        EXPECT_EQ(toastText(), "A rehearsal does not touch your vault copy.");
        EXPECT_TRUE(window->toast()->isVisible());
        EXPECT_EQ(window->toast()->text()->text(), toastText());
        EXPECT_FALSE(main.toast()->isVisible());
    };
    refusesHere("Back up now");
    shoot(window, "settings-toast");

    // An action taken through a panel or dialog, whether it is still open,
    // just closed or left no window active (until the window system gives
    // the activation back), speaks in the window it was opened over.
    enum class Panel { open, closed, noneActive };
    for (const auto& [panel, name] :
         {std::pair{Panel::open, "open"}, {Panel::closed, "closed"}, {Panel::noneActive, "no window active"}}) {
        SCOPED_TRACE(name);
        model->dismissToast();
        std::unique_ptr<QDialog> dialog;
        setPanelHook([&](const PanelRequest&) {
            using Delivery = QWindowSystemInterface::SynchronousDelivery;
            dialog = std::make_unique<QDialog>(window);
            dialog->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 60000));
            QWindowSystemInterface::handleWindowActivated<Delivery>(dialog->windowHandle());
            EXPECT_EQ(QApplication::activeWindow(), dialog.get());
            if (panel != Panel::open) dialog->hide();
            if (panel == Panel::noneActive) {
                QWindowSystemInterface::handleWindowActivated<Delivery>(nullptr);
                EXPECT_FALSE(QApplication::activeWindow());
                // As a file panel is, gone before its action runs.
                dialog.reset();
            }
            return std::optional<QString>(home.file("key.age"));
        });
        refusesHere("Copy the key file here…");
        dialog.reset();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    }
    setPanelHook({});
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.toast()->isVisible(); }, 60000));
    EXPECT_EQ(main.toast()->text()->text(), toastText());
}

}  // namespace
}  // namespace vemra::test
