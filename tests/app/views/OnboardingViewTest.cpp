// The first-run window in the main window on an empty root: setup to the
// ready main window, restores in both modes, a rehearsal, and a screenshot of
// every step and state in both themes.
#include "../../backup/BackupVault.h"
#include "FocusOrder.h"
#include "OnboardingFixture.h"
#include "SecretEditorRoads.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "app/RehearsalRoot.h"
#include "app/pages/TrustedPrinting.h"
#include "app/views/CheckRow.h"
#include "app/views/CopiedNote.h"
#include "app/views/MainWindow.h"
#include "app/views/SecretText.h"
#include "app/views/Theme.h"
#include "app/views/onboarding/OnboardingView.h"
#include "app/views/onboarding/StepDots.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/SLIP39.h"

#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextDocumentFragment>
#include <QTimer>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <csignal>

namespace vemra::test {
namespace {

using namespace vemra::views;
using Step = OnboardingFlow::Step;

void settleEvents()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QTest::qWait(10);
}

class OnboardingWindow : public OnboardingFixture {
protected:
    // The window is released before the model because it was built over a reference to that model
    // in open(); both go before the fixture's folders are torn down.
    ~OnboardingWindow() override
    {
        window.reset();
        model.reset();
    }

    // Adds PASSAGE_DIR, pointing at the fixture's root, to the fixture's environment. The model
    // then looks for its vault there. A test that reassigns paths first, as the
    // rehearsal-with-pages test does, points the model at another vault.
    Environment modelEnvironment() const
    {
        Environment e = environment();
        e.insert("PASSAGE_DIR", paths.root());
        return e;
    }

    // The main window at a size of the test's; a rehearsal's at the size it
    // takes itself.
    OnboardingView& open(QStringList arguments = {})
    {
        // Languages are pinned to en-US so that every label text compared below is the English
        // one.
        AppModel::Options o;
        o.arguments = std::move(arguments);
        o.environment = modelEnvironment();
        o.languages = [] { return QStringList{QStringLiteral("en-US")}; };
        // A rehearsal is recognised only by the --dry-run argument. Only a real setup is resized
        // to 1000×760; a rehearsal window keeps the size it gives itself, and the rehearsal tests
        // measure that size.
        const bool rehearsal = o.arguments.contains("--dry-run");
        model = std::make_unique<AppModel>(std::move(o));
        window = std::make_unique<MainWindow>(*model);
        if (!rehearsal) window->resize(1000, 760);
        window->show();
        // sync() and settleEvents() let the content stack switch to its current page before it is
        // read. On an empty root that page is expected to be the onboarding view.
        window->sync();
        settleEvents();
        auto* view = qobject_cast<OnboardingView*>(window->content()->currentWidget());
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions returning void, and this one returns a reference.
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Saves the current window twice under VEMRA_SCREENSHOTS, once per theme. For example,
    // shoot("keys") writes onboarding-keys-light.png and onboarding-keys-dark.png. It always ends
    // back in the light theme, so later checks of colours or layout are unaffected by the shot.
    void shoot(const QString& name)
    {
        const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
        QDir().mkpath(folder);
        for (bool dark : {false, true}) {
            window->applyTheme(dark);
            settleEvents();
            EXPECT_TRUE(window->grab().toImage().save(folder + "/onboarding-" + name + (dark ? "-dark.png" : "-light.png")));
        }
        window->applyTheme(false);
        settleEvents();
    }

    // Returns the first push button anywhere in the view whose text matches exactly and which is
    // visible relative to the view, so buttons on hidden pages are skipped. Returns null when none
    // matches.
    static QPushButton* button(OnboardingView& v, const QString& text)
    {
        for (QPushButton* b : v.findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(&v)) return b;
        return nullptr;
    }
    // Lists only the card's own direct-child buttons that are visible and whose object name starts
    // with "flat". A disabled button gets " (off)" after its text, so a list such as {"Create keys
    // (off)"} records both which buttons show and their state, in findChildren order.
    static QStringList buttons(OnboardingView& v)
    {
        QStringList shown;
        for (QPushButton* b : v.card()->findChildren<QPushButton*>())
            if (b->isVisibleTo(v.card()) && b->objectName().startsWith("flat") && b->parentWidget() == v.card())
                shown << b->text() + (b->isEnabled() ? "" : " (off)");
        return shown;
    }
    // True only for a visible label in the view whose whole text equals the given text; partial
    // matches do not count.
    static bool shows(OnboardingView& v, const QString& text)
    {
        for (QLabel* l : v.findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(&v)) return true;
        return false;
    }
    // The main window's mark of a rehearsal, where it shows.
    static inline const QString rehearsalBanner =
        QStringLiteral("Dry run on a throwaway vault: entries made here go when this window closes.");
    // Searches the whole main window, not just the onboarding view, because the rehearsal banner
    // sits outside the view.
    bool windowShows(const QString& text) const
    {
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(window.get())) return true;
        return false;
    }
    // The first visible check row with this text decides the result. It returns true only if that
    // row's done state equals the expected one, and false when no such row shows.
    static bool showsCheck(OnboardingView& v, const QString& text, bool done)
    {
        for (CheckRow* r : v.findChildren<CheckRow*>())
            if (r->text() == text && r->isVisibleTo(&v)) return r->done() == done;
        return false;
    }
    // A fatal failure here ends only this helper, with the button's text in the message. The
    // calling test goes on, so a missing or disabled button fails the test but does not stop it.
    void click(OnboardingView& v, const QString& text)
    {
        QPushButton* b = button(v, text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        ASSERT_TRUE(b->isEnabled()) << text.toStdString();
        b->click();
        settleEvents();
    }
    // The restore form of a trusted person in the active window; its words box.
    QPlainTextEdit* trustedWords(OnboardingView& v)
    {
        // The window is made active and awaited for up to 60 s because keyboard focus and
        // clipboard checks on the words box need an active window.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
        click(v, "Restore a vault…");
        click(v, "I am a trusted person with a recovery page");
        // The words box is found by its object name. Null is returned unless it is actually
        // visible, so the caller's ASSERT catches a form that did not open.
        auto* words = v.findChild<QPlainTextEdit*>("plainEditor");
        return words && words->isVisible() ? words : nullptr;
    }
    static void pressReturn(QWidget* at)
    {
        QTest::keyClick(at, Qt::Key_Return);
        settleEvents();
    }
    // Waits for the flow's background work through the fixture's settle(), then pulls the flow's
    // state into the widgets with sync() before anything is read.
    void waitIdle(OnboardingView& v)
    {
        settle(v.flow());
        v.sync();
        settleEvents();
    }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
};

TEST_F(OnboardingWindow, SetupLeadsToTheReadyMainWindow)
{
    // The confirmation prompt is refused at first, so the first "Confirm the key" in the finish
    // step fails and shows its error.
    allowPrompt(false);
    OnboardingView& v = open();
    // The step dots count steps: 1 on welcome, 3 on backup and 4 on finish, as checked below.
    EXPECT_EQ(v.findChild<StepDots*>()->lit(), 1);
    EXPECT_FALSE(shows(v, "Dry run, nothing touches your vault"));
    EXPECT_TRUE(shows(v, "Your secrets, on this computer only"));
    EXPECT_EQ(buttons(v), (QStringList{"Restore a vault…", "Start"}));
    shoot("welcome");
    // Return on the welcome card acts as Start and moves the flow to the keys step.
    pressReturn(v.findChild<QPushButton*>());
    EXPECT_EQ(v.flow().step(), Step::keys);
    EXPECT_EQ(buttons(v), QStringList{"Create keys"});
    shoot("keys");
    // Off while the keys are being made: held there while it is looked at.
    holdTools(true);
    click(v, "Create keys");
    EXPECT_TRUE(QTest::qWaitFor([&] { return buttons(v) == QStringList{"Create keys (off)"}; }, 60000))
        << buttons(v).join(", ").toStdString();
    EXPECT_TRUE(v.flow().busy());
    holdTools(false);
    waitIdle(v);
    EXPECT_TRUE(showsCheck(v, "Confirmed key for secrets", true));
    EXPECT_EQ(buttons(v), QStringList{"Continue"});
    click(v, "Continue");
    EXPECT_EQ(v.findChild<StepDots*>()->lit(), 3);
    shoot("backup-generated");
    // Copy says what it did and for how long, as an entry's Copy does.
    EXPECT_FALSE(v.copiedNote()->text()->isVisibleTo(&v));
    click(v, "Copy");
    EXPECT_TRUE(v.copiedNote()->text()->isVisibleTo(&v));
    EXPECT_EQ(v.copiedNote()->text()->text(), QStringLiteral("Copied. Clears in %1 s").arg(model->clipboardSeconds()));
    shoot("backup-generated-copied");

    // Typed: 11 characters keep saving off, a repeat differing in case says so,
    // and Return presses nothing while the button is off.
    click(v, "Type my own passphrase instead");
    // The first passphrase field is found by its placeholder. The repeat field is the visible
    // password field with no placeholder.
    auto fields = v.findChildren<QLineEdit*>();
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    for (QLineEdit* f : fields) {
        if (f->placeholderText() == "at least 12 characters") first = f;
        if (f->isVisibleTo(&v) && f->placeholderText().isEmpty() && f->echoMode() == QLineEdit::Password) second = f;
    }
    ASSERT_TRUE(first && second);
    int panels = 0;
    // The save panel is answered with a path in home, and each request is counted. A count still
    // at 0 after Return shows that Return did not bypass the disabled save button.
    answerPanels([&](const PanelRequest&) {
        ++panels;
        return std::optional<QString>(home.file("vemra-backup-key.age"));
    });
    // "elevenchars" is 11 characters, one short of the 12 required, so the hint shows and saving
    // stays off.
    QTest::keyClicks(first, "elevenchars");
    QTest::keyClicks(second, "elevenchars");
    settleEvents();
    EXPECT_TRUE(shows(v, "Use at least 12 characters. A sentence works well."));
    EXPECT_EQ(buttons(v), QStringList{"Save backup file… (off)"});
    pressReturn(second);
    EXPECT_EQ(panels, 0);
    first->clear();
    second->clear();
    // The two entries differ only in the case of their first letter. This is enough for "The two
    // passphrases differ.", so the comparison is case-sensitive.
    QTest::keyClicks(first, "A sentence works well");
    QTest::keyClicks(second, "a sentence works well");
    settleEvents();
    EXPECT_TRUE(shows(v, "The two passphrases differ."));
    shoot("backup-own");
    click(v, "Use a generated passphrase instead");
    // Switching back shows the flow's generated words in the SecretText. Those same words are used
    // below to open the saved file.
    const QString words = v.flow().generatedPassphrase();
    auto* shownWords = v.findChild<SecretText*>();
    ASSERT_TRUE(shownWords);
    EXPECT_TRUE(shownWords->isVisibleTo(&v));
    EXPECT_EQ(shownWords->text(), words);
    EXPECT_EQ(buttons(v), QStringList{"Save backup file…"});
    // With the button enabled, Return saves, and the panel is asked exactly once.
    pressReturn(v.findChild<QPushButton*>());
    EXPECT_EQ(panels, 1);
    waitIdle(v);
    ASSERT_EQ(v.flow().error(), std::nullopt);
    EXPECT_TRUE(showsCheck(v, "Backup saved to " + home.file("vemra-backup-key.age"), true));
    EXPECT_TRUE(showsCheck(v, "Also in the keyring of this computer", true));
    // The file opened again with the words, so they are gone from the window.
    EXPECT_TRUE(v.flow().generatedPassphrase().isEmpty());
    EXPECT_TRUE(shownWords->text().isEmpty());
    // The saved key file must be readable by its owner only.
    EXPECT_EQ(modeOf(home.file("vemra-backup-key.age")), 0600);
    // Decrypting the saved file with the shown words gives the identity. Its recipient is then the
    // key under which the keyring must hold the same identity, which ties file, words and keyring
    // together.
    const Bytes identity = v.flow().bootstrap().decryptWithPassphrase(home.file("vemra-backup-key.age"), words);
    const QString recipient = Restorer::recipient(identity, environment());
    EXPECT_EQ(BackupKeychain::identity(recipient), identity);
    shoot("backup-saved");

    // The store is made on entering finish, the button off meanwhile; a
    // refused prompt shows its error.
    holdTools(true);
    click(v, "Continue");
    EXPECT_EQ(v.findChild<StepDots*>()->lit(), 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return buttons(v) == QStringList{"Confirm the key (off)"}; }, 60000))
        << buttons(v).join(", ").toStdString();
    EXPECT_TRUE(v.flow().busy());
    holdTools(false);
    waitIdle(v);
    EXPECT_TRUE(showsCheck(v, "Store created at " + paths.store(), true));
    EXPECT_TRUE(showsCheck(v, "Silent key checked", true));
    // The new recipient must appear in both recipient lists of the store.
    for (const QString& list : {QStringLiteral("/.age-recipients"), QStringLiteral("/.age-recipients.meta")})
        EXPECT_TRUE(readFile(paths.store() + list).contains(recipient.toUtf8()));
    click(v, "Confirm the key");
    waitIdle(v);
    // The refused prompt leaves an error in the flow. The same text shows on the card, and the
    // check stays not done.
    ASSERT_TRUE(v.flow().error().has_value());
    EXPECT_TRUE(shows(v, *v.flow().error()));
    EXPECT_TRUE(showsCheck(v, "Confirmed key checked", false));
    shoot("finish-refused");
    // With the prompt allowed, the same button succeeds and the only button left is Open Vemra.
    allowPrompt(true);
    click(v, "Confirm the key");
    waitIdle(v);
    EXPECT_TRUE(showsCheck(v, "Confirmed key checked", true));
    EXPECT_EQ(buttons(v), QStringList{"Open Vemra"});
    shoot("finish");
    click(v, "Open Vemra");
    // Hand-over is asynchronous, so the test waits up to 60 s for the ready state. Then the split
    // view replaces the onboarding view, which is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == AppModel::State::Kind::ready; }, 60000));
    window->sync();
    settleEvents();
    EXPECT_EQ(window->content()->currentWidget(), window->split());
    EXPECT_EQ(window->findChild<OnboardingView*>(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Vemra");
    EXPECT_FALSE(windowShows(rehearsalBanner));
}

// A rehearsal's window holds only the card: it grows and shrinks with each
// card so all of it shows, and the main window after it opens whole.
TEST_F(OnboardingWindow, ARehearsalTakesEachCardsSizeAndItsMainWindowOpensWhole)
{
    allowPrompt(true);
    OnboardingView& v = open({"--dry-run"});
    // Checks that the whole card lies inside the view and that every button visible in the window
    // lies fully inside the window's rectangle. A card taller than the window would fail here.
    const auto wholeCardShows = [&] {
        settleEvents();
        EXPECT_TRUE(v.rect().contains(v.card()->geometry()));
        for (QPushButton* b : v.card()->findChildren<QPushButton*>()) {
            if (b->isVisibleTo(window.get())) {
                EXPECT_TRUE(window->rect().contains(QRect(b->mapTo(window.get(), QPoint()), b->size())))
                    << b->text().toStdString();
            }
        }
    };
    // Each screen is paired with the action that leaves it. The loop checks a screen, then leaves
    // it, so the table order is the flow's order.
    const struct {
        const char* screen;
        std::function<void()> leave;
    } screens[] = {
        {"welcome", [&] { click(v, "Start"); }},
        {"keys", [&] { click(v, "Create keys"); waitIdle(v); }},
        {"keys made", [&] { click(v, "Continue"); }},
        {"backup, generated passphrase", [&] { click(v, "Type my own passphrase instead"); }},
        {"backup, typed passphrase",
         [&] {
             click(v, "Use a generated passphrase instead");
             shoot("rehearsal-backup");
             // In a rehearsal the save button has no ellipsis because no panel asks where to save.
             click(v, "Save backup file");
             waitIdle(v);
         }},
        {"backup saved", [&] { click(v, "Continue"); waitIdle(v); }},
        {"finish", [&] { click(v, "Confirm the key"); waitIdle(v); }},
        {"finish confirmed", [&] { click(v, "Open Vemra"); }},
    };
    for (const auto& s : screens) {
        // SCOPED_TRACE adds the screen's name to every failure inside this iteration.
        SCOPED_TRACE(s.screen);
        ASSERT_EQ(v.flow().error(), std::nullopt);
        wholeCardShows();
        // The card has its own badge.
        EXPECT_FALSE(windowShows(rehearsalBanner));
        s.leave();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == AppModel::State::Kind::ready; }, 60000));
    window->sync();
    settleEvents();
    // Its main window says what it is, and that its entries go with it.
    EXPECT_EQ(window->windowTitle(), "Vemra (Dry Run)");
    EXPECT_TRUE(windowShows(rehearsalBanner));
    // The main window after a rehearsal must be at least its minimum size and show no horizontal
    // scroll bar, so its content fits.
    EXPECT_GE(window->width(), MainWindow::minimumWindowSize.width());
    EXPECT_GE(window->height(), MainWindow::minimumWindowSize.height());
    for (QScrollBar* bar : window->findChildren<QScrollBar*>())
        EXPECT_FALSE(bar->orientation() == Qt::Horizontal && bar->isVisibleTo(window.get()));
    shoot("rehearsal-main-window");
}

// Whoever would answer the save panel, with the name of a real key file in the
// folder that holds it: a rehearsal's key goes to its throwaway folder, and
// the step says so.
TEST_F(OnboardingWindow, ARehearsalSavesItsKeyInItsThrowawayFolderOnly)
{
    allowPrompt(true);
    // The real key file carries today's date in its name and sits in its own folder. A panel that
    // remembered it would point the rehearsal straight at it.
    const QString real = home.file("usb/vemra-backup-key-" + QDate::currentDate().toString("yyyy-MM-dd") + ".age");
    QDir().mkpath(home.file("usb"));
    writeFile(real, "age-encryption.org/v1\nthe real backup key\n", 0600);
    OnboardingView& v = open({"--dry-run"});
    const QString root = model->paths().root();
    // Snapshot of everything in home except the prompt log and anything under the rehearsal root.
    // Snapshot keys are paths relative to home, hence the prefix added before comparing with the
    // root.
    const auto outside = [&] {
        QMap<QString, QByteArray> files = snapshot(home.path());
        // The test's own prompt notes each reason it shows.
        files.remove("/prompt.log");
        files.removeIf([&](auto it) { return (home.path() + it.key()).startsWith(root); });
        return files;
    };
    const QMap<QString, QByteArray> before = outside();
    int panels = 0;
    // The panel would answer with the real file; a count of 0 at the end shows the rehearsal never
    // asked.
    answerPanels([&](const PanelRequest&) {
        ++panels;
        return std::optional<QString>(real);
    });
    click(v, "Start");
    click(v, "Create keys");
    waitIdle(v);
    click(v, "Continue");
    EXPECT_TRUE(shows(v, "A dry run saves its key in its own throwaway folder, which goes when this window closes, never "
                         "beside your real backup key. A real setup asks where to save the file."));
    EXPECT_EQ(buttons(v), QStringList{"Save backup file"});
    click(v, "Save backup file");
    waitIdle(v);
    ASSERT_EQ(v.flow().error(), std::nullopt);

    EXPECT_EQ(panels, 0);
    const QString saved = v.flow().backupSavedTo().value_or(QString());
    // The rehearsal reuses the real file's name but puts it in its own root, with owner-only
    // permissions. The real file's bytes and the rest of home stay as they were.
    EXPECT_EQ(saved, root + "/" + QFileInfo(real).fileName());
    EXPECT_EQ(modeOf(saved), 0600);
    EXPECT_EQ(readFile(real), "age-encryption.org/v1\nthe real backup key\n");
    EXPECT_EQ(outside(), before);
    EXPECT_TRUE(showsCheck(v, "Throwaway key saved to " + formatters::abbreviatingHome(saved), true));
    EXPECT_FALSE(shows(v, "Move it off this computer if it is not there yet. Then remember where the passphrase lives."));
    EXPECT_TRUE(shows(v, "A dry run saves its key in its own throwaway folder, which goes when this window closes, never "
                         "beside your real backup key. A real setup asks where to save the file."));
    shoot("rehearsal-backup-saved");

    // A second save in the folder takes a new name: no file is replaced there either.
    const QByteArray first = readFile(saved);
    // savePath never returns an existing file. A taken name, for example name.age, becomes "name
    // 2.age". A name with "../../" in front is reduced to its file name, so it still lands inside
    // the root.
    EXPECT_EQ(RehearsalRoot::savePath(root, QFileInfo(real).fileName()),
              root + "/" + QFileInfo(real).completeBaseName() + " 2.age");
    EXPECT_EQ(RehearsalRoot::savePath(root, "../../" + QFileInfo(real).fileName()),
              root + "/" + QFileInfo(real).completeBaseName() + " 2.age");
    EXPECT_EQ(readFile(saved), first);

    // Closing the window and model removes the whole rehearsal root and leaves home as it was
    // before.
    window.reset();
    model.reset();
    EXPECT_FALSE(QFile::exists(root));
    EXPECT_EQ(outside(), before);
}

// On X11 the generated words never reach PRIMARY by mouse; Ctrl+C and Copy
// put them on the clipboard with the hint.
TEST_F(OnboardingWindow, GeneratedPassphraseCopiedOnlyByCopy)
{
    if (!onX11()) GTEST_SKIP() << "PRIMARY exists only on a real X display";
    OnboardingView& v = open();
    // The test jumps straight to the backup step, which shows the generated words.
    v.flow().setStep(Step::backup);
    settleEvents();
    auto* words = v.findChild<SecretText*>();
    ASSERT_TRUE(words && words->isVisibleTo(&v));
    const QByteArray generated = v.flow().generatedPassphrase().toUtf8();
    // Both selections are first set to a marker, so any change shows that the words reached them.
    xclipIn("primary", "before");
    xclipIn("clipboard", "before");
    // selectByMouse reports whether a context menu opened. After the drag, PRIMARY and the
    // clipboard must still hold the marker.
    EXPECT_FALSE(selectByMouse(words)) << "a context menu opened";
    EXPECT_EQ(xclipOut("primary"), "before");
    EXPECT_EQ(xclipOut("clipboard"), "before");
    words->setFocus();
    // Ctrl+Shift+C copies the words to the clipboard together with the KDE password-manager hint,
    // which a clipboard manager can use to skip storing them.
    QTest::keyClick(words, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(xclipOut("clipboard"), generated);
    EXPECT_TRUE(xclipOut("clipboard", "TARGETS").value_or("").contains("x-kde-passwordManagerHint"));
    xclipIn("clipboard", "before");
    // Copy fills the clipboard again, and PRIMARY still holds the marker.
    click(v, "Copy");
    EXPECT_EQ(xclipOut("clipboard"), generated);
    EXPECT_EQ(xclipOut("primary"), "before");
}

// The words of recovery pages are a secret in clear as well: the box they
// are typed into offers them to PRIMARY by no road, and copies them only
// through the model, concealed.
TEST_F(OnboardingWindow, RecoveryWordsCopiedOnlyThroughTheModel)
{
    if (!onX11()) GTEST_SKIP() << "PRIMARY exists only on a real X display";
    OnboardingView& v = open();
    QPlainTextEdit* words = trustedWords(v);
    ASSERT_TRUE(words);
    words->setFocus();
    // Two lines of words are typed and then checked against every copy road in the shared helper,
    // with no extra step before each check.
    typeLines(words, "academic acid\nacne acquire");
    expectCopiesOnlyThroughTheModel(words, "academic acid\nacne acquire", [] {});
}

TEST_F(OnboardingWindow, AFailedStoreCreationOffersARetryAndAFailedConnectKeepsTheFlow)
{
    OnboardingView& v = open();
    // Keys and backup are made directly through the flow, with the panel answered by k.age, to
    // reach the finish step quickly.
    v.flow().createKeys();
    waitIdle(v);
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.file("k.age")); });
    v.flow().setStep(Step::backup);
    v.flow().saveBackup();
    waitIdle(v);
    // The metadata identity is taken away so that store creation fails. Its bytes are kept so it
    // can be put back for the retry.
    const QByteArray meta = readFile(paths.metadataIdentity());
    QFile::remove(paths.metadataIdentity());
    click(v, "Continue");
    waitIdle(v);
    EXPECT_TRUE(shows(v, "create the keys first"));
    EXPECT_EQ(buttons(v), QStringList{"Try again"});
    shoot("finish-retry");
    // With the file back, Return acts as Try again and the store gets made.
    writeFile(paths.metadataIdentity(), meta);
    pressReturn(v.findChild<QPushButton*>());
    waitIdle(v);
    EXPECT_TRUE(v.flow().storeDone());
    EXPECT_EQ(buttons(v), QStringList{"Confirm the key"});
    click(v, "Confirm the key");
    waitIdle(v);

    // The store cannot be opened at hand-over: its text shows, the flow stays.
    const QString recipients = paths.store() + "/.age-recipients";
    // Without the recipient list the store cannot be opened at hand-over. The state stays
    // needsSetup, the same view remains, and the confirmed key is not asked for again.
    const QByteArray kept = readFile(recipients);
    QFile::remove(recipients);
    click(v, "Open Vemra");
    EXPECT_EQ(model->state().kind, AppModel::State::Kind::needsSetup);
    ASSERT_TRUE(v.flow().error().has_value());
    EXPECT_TRUE(shows(v, *v.flow().error()));
    EXPECT_TRUE(v.flow().touchIDConfirmed());
    EXPECT_EQ(window->findChild<OnboardingView*>(), &v);
    writeFile(recipients, kept);
    click(v, "Open Vemra");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == AppModel::State::Kind::ready; }, 60000));
}

// --- restore -----------------------------------------------------------------

class OnboardingRestoreWindow : public OnboardingWindow {
protected:
    void SetUp() override
    {
        // SetUp builds a mirror of the source vault under home/Backups/Vemra. Beside it goes a key
        // file holding the source's backup identity, encrypted with the generated passphrase.
        mirror = home.file("Backups/Vemra");
        Mirror(source.paths()).sync(mirror);
        keyFile = home.file("Backups/key.age");
        writeFile(keyFile, toByteArray(Bootstrap(source.paths(), source.environment()).encryptWithPassphrase(
                               backupKey(), passphrase)));
    }
    Bytes backupKey() const { return toBytes(QByteArrayView(readFile(source.backupIdentity()))); }

    // Opens the store at the given paths and requires the same entry names as the source, in the
    // same order, with each secret's text equal to the source's value.
    void expectRestored(const Paths& at) const
    {
        Store store(at, Age(environment()));
        QStringList names;
        for (const EntryName& e : store.list()) names << e.value();
        EXPECT_EQ(names, source.secrets().keys());
        for (const auto& [name, value] : source.secrets().asKeyValueRange())
            EXPECT_EQ(store.readSecret(EntryName(name), "test").text(), value);
    }

    // A recovery page as printed, rendered to a PNG as a phone would see it.
    QString pagePhoto(const QString& mnemonic, int index) const
    {
        // A circle of three people with a threshold of two. The page printed for the person at the
        // given index is rendered at 150 dpi and saved as page-<index>.png in home.
        TrustedCircle circle;
        circle.people = {TrustedPerson::make("Ann"), TrustedPerson::make("Bob"), TrustedPerson::make("Cy")};
        circle.threshold = 2;
        circle.created = QDateTime::currentDateTime();
        const std::optional<QByteArray> pdf = TrustedPrinting::pdf({circle.people[size_t(index)], mnemonic}, circle);
        EXPECT_TRUE(pdf.has_value());
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf->constData(), int(pdf->size())));
        std::unique_ptr<poppler::page> page(doc->create_page(0));
        poppler::page_renderer renderer;
        const poppler::image image = renderer.render_page(page.get(), 150, 150);
        const QString png = home.file(QStringLiteral("page-%1.png").arg(index));
        // The poppler image is wrapped row by row using its own stride, then saved as a PNG.
        QImage(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(), image.bytes_per_row(),
               QImage::Format_ARGB32)
            .save(png);
        return png;
    }

    // Generated, as the owner's setup made it.
    const QString passphrase = Bootstrap::generatePassphrase(6);
    BackupVault source;
    QString mirror, keyFile;
};

TEST_F(OnboardingRestoreWindow, TabGoesDownTheRestoreFormThenToItsButtons)
{
    OnboardingView& v = open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
    click(v, "Restore a vault…");
    // On the key-file form, Tab goes through the folder Choose…, the key-file Choose…, the
    // passphrase field, the switch to trusted people, then Back. The trusted form replaces the
    // field with the words box and the photo button.
    expectTabOrder(button(v, "Choose…"), {"Choose…", "Choose…", "plainField",
                                          "I am a trusted person with a recovery page", "Back"});
    click(v, "I am a trusted person with a recovery page");
    expectTabOrder(button(v, "Choose…"), {"Choose…", "plainEditor", "Add a photo of a code…",
                                          "I have the backup key file and its passphrase instead", "Back"});
}

// The words box of a trusted person reads as a box to type into while it is
// empty, and it and its card stay where they are while the words come in,
// whatever the line under it says.
TEST_F(OnboardingRestoreWindow, TheWordsBoxStaysPutWhileTheWordsComeIn)
{
    // Two-of-three shares of the backup key with an empty passphrase. Pages 0 and 2 are enough to
    // restore.
    const QStringList shares = SLIP39::generate(AgeIdentity::rawKey(backupKey()), 2, 3, QString());
    OnboardingView& v = open();
    QPlainTextEdit* words = trustedWords(v);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->placeholderText(), "The words of a recovery page");
    EXPECT_FALSE(words->hasFocus());
    // An empty, unfocused box must show the border colour at its left edge, mid-height, so it
    // reads as a box to type into.
    const QImage box = words->grab().toImage();
    EXPECT_EQ(box.pixelColor(0, box.height() / 2), theme::color(theme::Color::border, words));
    shoot("restore-trusted-empty");
    // Returns the card's geometry and the box's rectangle in view coordinates. Any shift of either
    // between keystrokes fails the ASSERT below.
    const auto place = [&] {
        settleEvents();
        return std::pair(v.card()->geometry(), QRect(words->mapTo(&v, QPoint(0, 0)), words->size()));
    };
    const auto before = place();
    words->setFocus();
    const QString typed = shares[0] + "\n" + shares[2];
    QStringList statuses;
    // The words are typed one character at a time, with Return for each newline. Each status text
    // is recorded only when it changes, so the list holds the distinct messages seen.
    for (QChar c : typed) {
        if (c == u'\n') QTest::keyClick(words, Qt::Key_Return);
        else typeText(words, QString(c));
        const auto now = place();
        const QString status = v.flow().shareStatus().text;
        if (statuses.isEmpty() || statuses.last() != status) statuses << status;
        ASSERT_EQ(now, before) << status.toStdString();
    }
    // At least four different status lines must pass by, proving the check ran while the words
    // came in. The last must say the two pages are enough.
    EXPECT_GE(statuses.size(), 4) << statuses.join(" | ").toStdString();
    EXPECT_EQ(statuses.last(), "2 pages accepted. That is enough.");
    shoot("restore-trusted-typed");
}

TEST_F(OnboardingRestoreWindow, AKeyFileRestoreShowsProgressAndItsReport)
{
    OnboardingView& v = open();
    click(v, "Restore a vault…");
    // The step dots are hidden on the restore form, and Restore stays off until a folder, key and
    // passphrase are given.
    EXPECT_FALSE(v.findChild<StepDots*>()->isVisibleTo(&v));
    EXPECT_TRUE(shows(v, "Restore a vault"));
    EXPECT_EQ(buttons(v), (QStringList{"Back", "Restore (off)"}));
    // Home itself holds no copy and is refused. Choosing Backups finds the Vemra copy inside it,
    // so a folder holding a copy is accepted too.
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.path()); });
    click(v, "Choose…");
    EXPECT_TRUE(shows(v, "This folder holds no vault copy. It needs a vault folder with a .age-recipients file inside."));
    shoot("restore-foreign-folder");
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.file("Backups")); });
    click(v, "Choose…");
    EXPECT_EQ(v.flow().restoreFolder(), mirror);
    EXPECT_FALSE(shows(v, "This folder holds no vault copy. It needs a vault folder with a .age-recipients file inside."));
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(keyFile); });
    // The key-file button is the Choose… that is not the first one found, which is the folder's.
    for (QPushButton* b : v.findChildren<QPushButton*>())
        if (b->text() == "Choose…" && b->isVisibleTo(&v) && b != button(v, "Choose…")) b->click();
    settleEvents();
    EXPECT_TRUE(shows(v, "key.age"));
    QLineEdit* field = nullptr;
    for (QLineEdit* f : v.findChildren<QLineEdit*>())
        if (f->placeholderText() == "the passphrase of the backup key") field = f;
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "wrong words");
    settleEvents();
    shoot("restore-keyfile");
    // The error line grows the card downwards; nothing above it moves.
    const QRect before = v.card()->geometry();
    pressReturn(field);
    waitIdle(v);
    EXPECT_TRUE(shows(v, "the passphrase did not open the backup key"));
    EXPECT_EQ(v.card()->y(), before.y());
    EXPECT_GT(v.card()->height(), before.height());

    // Progress shows while busy, in the flow's words.
    bool shot = false;
    // Records the first progress update made while busy with at least one file done. It checks the
    // progress text at that moment and takes one screenshot only.
    QObject::connect(&v.flow(), &OnboardingFlow::restoreProgressChanged, &v, [&] {
        if (shot || !v.flow().busy() || v.flow().restoreProgress()->first == 0) return;
        shot = true;
        v.sync();
        EXPECT_TRUE(shows(v, QStringLiteral("Re-encrypting %1 of %2 files")
                                 .arg(v.flow().restoreProgress()->first)
                                 .arg(v.flow().restoreProgress()->second)));
        shoot("restore-progress");
    });
    field->clear();
    typeText(field, passphrase);
    click(v, "Restore");
    waitIdle(v);
    EXPECT_TRUE(shot);
    // Once the restore is done, the final "N of N" progress line is gone and the report replaces
    // it.
    EXPECT_FALSE(shows(v, QStringLiteral("Re-encrypting %1 of %1 files").arg(v.flow().restoreProgress()->second)));
    EXPECT_TRUE(showsCheck(v, "5 entries restored and re-encrypted to this computer", true));
    EXPECT_TRUE(showsCheck(v, "1 sealed file restored", true));
    // A copy made before the rules travelled with it.
    EXPECT_TRUE(showsCheck(v, "No agent rules in the copy: agents follow the defaults.", false));
    EXPECT_EQ(buttons(v), QStringList{"Open Vemra"});
    shoot("restore-report");
    expectRestored(paths);
    click(v, "Open Vemra");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == AppModel::State::Kind::ready; }, 60000));
    EXPECT_EQ(model->entries().size(), 5);
}

// Rules in the copy that cannot be read, and a file of unfinished changes
// no key opens: the vault comes back all the same, and the report says what
// was not restored and where the rules are set again.
TEST_F(OnboardingRestoreWindow, TheReportSaysWhatCouldNotBeRestored)
{
    // The copy's rules are overwritten with unreadable text, and a set-aside file that is not age
    // data is added, so both items land in the report.
    writeFile(mirror + "/vault/" + Mirror::policyCopy, "damaged");
    QDir().mkpath(mirror + "/vault/.set-aside/new/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    writeFile(mirror + "/vault/.set-aside/new/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/s.age", "not age");
    // --restore opens straight on the restore form. The form is filled through the flow rather
    // than through panels.
    OnboardingView& v = open({"--restore"});
    v.flow().setRestoreFolder(mirror);
    v.flow().setRestoreKeyFile(keyFile);
    v.flow().setRestorePassphrase(passphrase);
    settleEvents();
    click(v, "Restore");
    waitIdle(v);
    EXPECT_TRUE(showsCheck(v, "5 entries restored and re-encrypted to this computer", true));
    EXPECT_TRUE(showsCheck(v, "Agent rules not restored: every agent is refused", false));
    EXPECT_TRUE(shows(v, "The rules in the copy could not be read. Set them again in Settings, Agents."));
    EXPECT_TRUE(showsCheck(v, "Not restored, as the backup key does not open them:", false));
    EXPECT_TRUE(shows(v, ".set-aside/new/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/s.age"));
    shoot("restore-report-not-restored");
    expectRestored(paths);
}

TEST_F(OnboardingRestoreWindow, AnUnfinishedRestoreIsNamedAndOnlyItsWaysOnAreOffered)
{
    // What a restore killed after making its keys leaves.
    QDir().mkpath(paths.root() + "/.store.restoring-AbC123");
    for (const QString& file : {paths.secretIdentity(), paths.metadataIdentity()}) writeFile(file, "key", 0600);
    markUnfinishedRestore(mirror);
    OnboardingView& v = open();
    EXPECT_TRUE(shows(v, "An earlier restore did not finish."));
    EXPECT_TRUE(shows(v, "It left new keys in the vault folder but no vault. Start the restore again, or remove what it "
                         "made to set up a new vault."));
    EXPECT_TRUE(shows(v, "It restored from " + mirror + "."));
    EXPECT_EQ(buttons(v), (QStringList{"Remove what it made", "Start the restore again…"}));
    shoot("welcome-unfinished-restore");

    // Removing what it made leaves the root empty, because the keys were made by that restore. The
    // welcome step returns to its usual buttons.
    click(v, "Remove what it made");
    waitIdle(v);
    EXPECT_FALSE(shows(v, "An earlier restore did not finish."));
    EXPECT_EQ(buttons(v), (QStringList{"Restore a vault…", "Start"}));
    EXPECT_EQ(QDir(paths.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The copy's path is shown as it stands, in the tooltips too: markup in a
// folder's name is text. A tooltip Qt takes for rich text shows what that
// markup says.
TEST_F(OnboardingRestoreWindow, TheCopysPathIsPlainTextInItsTooltips)
{
    // The folder name contains markup and an entity. Rich-text tooltips are converted to plain
    // text before comparing, so either a plain tooltip or properly escaped rich text matches the
    // literal path.
    const QString copy = home.file("<b>copy</b> &amp; more");
    for (const QString& folder : {copy, paths.root()}) QDir().mkpath(folder);
    markUnfinishedRestore(copy);
    OnboardingView& v = open();
    v.flow().setRestoreFolder(copy);
    settleEvents();
    QStringList tips;
    for (const QWidget* w : v.findChildren<QWidget*>()) {
        const QString tip = w->toolTip();
        if (!tip.isEmpty()) tips << (Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip);
    }
    // The welcome step's note, and the folder to restore from.
    EXPECT_TRUE(tips.contains("It restored from " + copy + ".")) << tips.join('\n').toStdString();
    EXPECT_TRUE(tips.contains(copy)) << tips.join('\n').toStdString();
}

// A restore that used the keys it found in the vault folder says no new
// keys, and removing what it made leaves them.
TEST_F(OnboardingRestoreWindow, AnUnfinishedRestoreWithTheKeysItFoundLeavesThem)
{
    QDir().mkpath(paths.root() + "/.store.restoring-AbC123");
    for (const QString& file : {paths.secretIdentity(), paths.metadataIdentity()}) writeFile(file, "key", 0600);
    // A marker whose "made" list is empty means the keys were found, not made. Removal then keeps
    // the two identity files and takes the staging folder and marker away.
    writeFile(paths.root() + "/" + Restorer::unfinishedMarker, "{\"copy\":\"" + mirror.toUtf8() + "\",\"made\":[]}", 0600);
    OnboardingView& v = open();
    EXPECT_TRUE(shows(v, "It left no vault. Start the restore again, or remove what it made to set up a new vault."));
    click(v, "Remove what it made");
    waitIdle(v);
    EXPECT_EQ(QDir(paths.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"identities", "identities.meta"}));
}

TEST_F(OnboardingRestoreWindow, ARehearsalWindowOpensAtTheSizeOfItsCard)
{
    OnboardingView& v = open({"--dry-run", "--restore"});
    // The whole card, a margin around it and room below for a message line.
    const QRect card = v.card()->geometry();
    // The width is the card plus 24 px on each side. The height leaves at least 24 px above and
    // below, with at most three extra lines for a message.
    EXPECT_EQ(v.width(), card.width() + 48);
    EXPECT_GE(card.top(), 24);
    EXPECT_GE(v.height() - card.bottom(), 24);
    EXPECT_LE(v.height(), card.height() + 48 + 3 * v.fontMetrics().lineSpacing());
    shoot("rehearsal-window");
}

TEST_F(OnboardingRestoreWindow, ARehearsalWithPagesRecordsItselfAndTouchesNothingReal)
{
    // The real vault sits at PASSAGE_DIR; the rehearsal must not touch it, nor the copy.
    const QStringList shares = SLIP39::generate(AgeIdentity::rawKey(backupKey()), 2, 3, QString());
    // The setting is read as the copy's folder, so the rehearsal opens with the mirror already
    // chosen.
    QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).setValue("mirrorDestination", mirror);
    // With paths set to the source, PASSAGE_DIR points the model at the real vault. Its snapshot,
    // like the mirror's, must be unchanged at the end.
    paths = source.paths();
    const QMap<QString, QByteArray> vaultBefore = snapshot(source.root());
    const QMap<QString, QByteArray> mirrorBefore = snapshot(mirror);

    // The toolkit's state of a panel (its last folder and history) is kept
    // in the settings folder; the program's own folder there takes the
    // rehearsal's record.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Snapshot of the settings folder without the program's own Vemra folder, which the rehearsal
    // is allowed to write its record into.
    const auto configFiles = [&] {
        QMap<QString, QByteArray> files = snapshot(config);
        files.removeIf([](auto it) { return it.key() == "/Vemra" || it.key().startsWith("/Vemra/"); });
        return files;
    };
    const QMap<QString, QByteArray> configBefore = configFiles();

    OnboardingView& v = open({"--dry-run", "--restore", "--trusted"});
    const QString root = model->paths().root();
    // A rehearsal lives under a fresh vemra-dry-run- folder in the temp directory, holding a lock
    // file while it runs.
    EXPECT_TRUE(root.startsWith(QDir::tempPath() + "/vemra-dry-run-"));
    EXPECT_TRUE(QFile::exists(root + "/.rehearsal.lock"));
    EXPECT_TRUE(shows(v, "Dry run, nothing touches your vault"));
    EXPECT_TRUE(shows(v, "Recover a vault as a trusted person"));
    EXPECT_EQ(v.flow().restoreFolder(), mirror);
    shoot("restore-trusted");

    // The real panel, in the copy's folder: what it keeps stays in the rehearsal's folder.
    QTimer answer;
    // The real file dialog blocks inside click(). This timer runs in the dialog's event loop every
    // 20 ms, and once the dialog is the active modal widget it picks the mirror and accepts.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel) return;
        answer.stop();
        panel->setDirectory(mirror);
        static_cast<QDialog*>(panel)->accept();  // its own accept, protected in QFileDialog
    });
    answer.start(20);
    click(v, "Choose…");
    EXPECT_FALSE(answer.isActive());
    EXPECT_EQ(v.flow().restoreFolder(), mirror);
    // The dialog's remembered state went to QtProject files in the rehearsal root, not to the
    // settings folder.
    EXPECT_EQ(configFiles(), configBefore);
    EXPECT_FALSE(QDir(root).entryList({"QtProject*"}, QDir::Files).isEmpty());

    // One panel answer carries two photo paths separated by a newline, so both pages are added by
    // a single click.
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(pagePhoto(shares[0], 0) + "\n" + pagePhoto(shares[2], 2)); });
    click(v, "Add a photo of a code…");
    EXPECT_TRUE(shows(v, "2 pages accepted. That is enough."));
    shoot("restore-trusted-pages");
    click(v, "Restore");
    waitIdle(v);
    ASSERT_EQ(v.flow().error(), std::nullopt);
    expectRestored(model->paths());
    // The rehearsal records that a restore was tested, and when.
    AppSettings settings;
    EXPECT_TRUE(settings.restoreTested(true));
    EXPECT_TRUE(settings.restoreTestedAt(true).has_value());
    shoot("rehearsal-report");
    EXPECT_EQ(snapshot(source.root()), vaultBefore);
    EXPECT_EQ(snapshot(mirror), mirrorBefore);

    window.reset();
    model.reset();
    EXPECT_FALSE(QFile::exists(root));
    EXPECT_EQ(configFiles(), configBefore);
}

TEST(OnboardingRehearsal, TheRootOfAKilledRehearsalIsSweptAtTheNextStart)
{
    // The app runs as a separate offscreen process with its own temp, config and runtime folders
    // in home, so its rehearsal roots can be listed there.
    TempDir home;
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home.path());
    environment.insert("TMPDIR", home.file("tmp"));
    environment.insert("XDG_CONFIG_HOME", home.file("config"));
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(home.file("tmp"));
    const auto roots = [&] {
        return QDir(home.file("tmp")).entryList({"vemra-dry-run-*"}, QDir::Dirs);
    };
    auto launch = [&](QProcess& app) {
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(VEMRA_APP), {"--dry-run", "--restore"});
        ASSERT_TRUE(app.waitForStarted());
    };
    QProcess first;
    launch(first);
    // SIGKILL gives the first process no chance to clean up, so its root is left behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return roots().size() == 1; }, 60000));
    const QString killed = roots().first();
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished();
    EXPECT_EQ(roots(), QStringList{killed});

    QProcess second;
    launch(second);
    // One listing per look: the second start removes the killed root while it is being watched.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList now = roots();
            return now.size() == 1 && now.first() != killed;
        },
        60000));
    // A live rehearsal's root is never swept.
    EXPECT_TRUE(RehearsalRoot::sweep(home.file("tmp")).isEmpty());
    second.kill();
    second.waitForFinished();
    // Once the second process is killed, its root is no longer live. One sweep removes it, leaving
    // no root.
    EXPECT_EQ(RehearsalRoot::sweep(home.file("tmp")).size(), 1);
    EXPECT_TRUE(roots().isEmpty());
}

}  // namespace
}  // namespace vemra::test
