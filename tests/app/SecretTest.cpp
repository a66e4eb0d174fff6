#include "support/QtPrint.h"
#include "support/XSelection.h"

#include "ModelFixture.h"
#include "core/Clipboard.h"
#include "core/Reason.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

#include <functional>

#include <unistd.h>

using namespace vemra;
using namespace vemra::test;

namespace {

QString clipboardText() { return QGuiApplication::clipboard()->text(); }
// The offscreen platform keeps a clipboard but never owns it, so clearing
// can only be seen on a real display (the X11 run of this suite).
bool clipboardCanClear() { return QGuiApplication::platformName() != QStringLiteral("offscreen"); }

}  // namespace

class Secrets : public ModelFixture {
protected:
    // The confirmation prompt notes what it was shown and answers as told.
    void SetUp() override
    {
        test::writeFile(promptDir.file("answer"), "0");
        test::writeFile(promptDir.file("shown"), "");
        test::writeFile(promptDir.file("prompt"),
                        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1/shown'\nexit $(cat '%1/answer')\n")
                            .arg(promptDir.path())
                            .toUtf8(),
                        0755);
        vault.prompt = promptDir.file("prompt");
        put("hosts/web1/sudo", "first line\nsecond line");
        put("notes/wifi", "hunter2");
        put("recovery/github", "[used] aaaa-1111\r\n  bbbb-2222  \r\ncccc-3333\n");
        put("recovery/spent", "[used] x\nall used\xff");
        test::writeFile(promptDir.file("shown"), "");
        start();
    }

    void answer(int status) { test::writeFile(promptDir.file("answer"), QByteArray::number(status)); }
    QString shown() const { return QString::fromUtf8(test::readFile(promptDir.file("shown"))); }

    TempDir promptDir;
};

TEST_F(Secrets, RevealShowsTheSecretUntilRevealSecondsPass)
{
    AppModel& m = *model;
    m.setRevealSeconds(10);
    const EntryName web("hosts/web1/sudo");
    await([&](auto done) { m.reveal(web, done); });
    ASSERT_TRUE(m.revealed().contains(web));
    EXPECT_EQ(m.revealed().value(web).text(), "first line\nsecond line");
    EXPECT_EQ(m.revealed().value(web).until, scheduler->now().addSecs(10));
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"reveal", "hosts/web1/sudo", "", "app"}}));

    // A second reveal 6 s later outlives the first one's task.
    scheduler->advance(6);
    await([&](auto done) { m.reveal(web, done); });
    scheduler->advance(4.5);
    EXPECT_TRUE(m.revealed().contains(web));
    scheduler->advance(5.4);
    EXPECT_TRUE(m.revealed().contains(web));
    scheduler->advance(0.2);
    EXPECT_FALSE(m.revealed().contains(web));
    EXPECT_EQ(auditLines().size(), 2u);
}

TEST_F(Secrets, AFailedReadIsAnErrorToastWithoutAuditRecord)
{
    AppModel& m = *model;
    await([&](auto done) { m.reveal(EntryName("hosts/web9/sudo"), done); });
    EXPECT_EQ(toastText(), "entry hosts/web9/sudo not found");
    EXPECT_TRUE(m.toast()->isError);
    await([&](auto done) { m.copy(EntryName("hosts/web9/sudo"), done); });
    EXPECT_TRUE(m.revealed().isEmpty());
    EXPECT_TRUE(m.copiedUntil().isEmpty());
    EXPECT_TRUE(auditLines().empty());

    // The user declines the confirmation: the read fails as a whole.
    answer(1);
    await([&](auto done) { m.reveal(EntryName("notes/wifi"), done); });
    EXPECT_EQ(toastText(), "confirmation declined");
    EXPECT_TRUE(m.revealed().isEmpty());
    EXPECT_TRUE(auditLines().empty());
}

// Entries that are links, or lie below a linked folder: each operation is
// refused before anyone is asked, and nothing outside the store changes.
// (Its own suite: the clipboard run on a private X server needs no copy of it.)
class LinkedEntries : public Secrets {};

TEST_F(LinkedEntries, AreRefusedByEveryModelCall)
{
    AppModel& m = *model;
    TempDir outside;
    Store store = vault.store(scheduler->clock());
    for (const char* n : {"p/x", "h", "sub/a"}) {
        put(n, "trashed");
        store.remove(EntryName(n), false);
    }
    test::writeFile(outside.file("a.age"), test::readFile(store.secretURL(EntryName("notes/wifi"))));
    const QString top = vault.paths().store() + "/";
    QDir().mkpath(top + "p");
    ASSERT_EQ(::symlink("../notes/wifi.age", (top + "p/x.age").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (top + "h.age").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(outside.path().toUtf8().constData(), (top + "sub").toUtf8().constData()), 0);
    const auto outsideBefore = test::snapshot(outside.path());
    QGuiApplication::clipboard()->setText("before");

    using Call = std::function<void(const EntryName&, std::function<void()>)>;
    const std::pair<const char*, Call> calls[] = {
        {"reveal", [&](const EntryName& n, auto done) { m.reveal(n, done); }},
        {"copy", [&](const EntryName& n, auto done) { m.copy(n, done); }},
        {"rename", [&](const EntryName& n, auto done) { m.rename(n, "moved", done); }},
        {"trash", [&](const EntryName& n, auto done) { m.trash(n, done); }},
        {"restore", [&](const EntryName& n, auto done) { m.restore(n, done); }},
    };
    for (const char* n : {"p/x", "h", "sub/a"}) {
        for (const auto& [what, call] : calls) {
            await([&](auto done) { call(EntryName(n), done); });
            EXPECT_EQ(toastText(), QStringLiteral("entry %1 is not a regular entry").arg(n)) << what << " " << n;
            EXPECT_TRUE(m.toast() && m.toast()->isError);
        }
    }
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(m.revealed().isEmpty());
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_TRUE(auditLines().empty());
    EXPECT_EQ(test::snapshot(outside.path()), outsideBefore);
    EXPECT_FALSE(QFileInfo::exists(top + "moved.age"));
}

TEST_F(Secrets, TwoFailuresTheSecondToastKeepsItsFullTime)
{
    AppModel& m = *model;
    m.fail(VemraError::notFound("entry x"));
    EXPECT_EQ(toastText(), "entry x not found");
    scheduler->advance(5);
    m.fail(std::runtime_error("disk full"));
    EXPECT_EQ(toastText(), "disk full");
    scheduler->advance(5);
    EXPECT_EQ(toastText(), "disk full");
    scheduler->advance(3.1);
    EXPECT_FALSE(m.toast());
}

TEST_F(Secrets, CopyPutsTheFirstLineOrFirstUnusedCodeAndClearsLater)
{
    AppModel& m = *model;
    const EntryName web("hosts/web1/sudo"), codes("recovery/github"), spent("recovery/spent");
    await([&](auto done) { m.copy(web, done); });
    EXPECT_EQ(clipboardText(), "first line");
    EXPECT_EQ(m.copiedUntil().value(web), scheduler->now().addSecs(20));
    await([&](auto done) { m.copy(codes, done); });
    EXPECT_EQ(clipboardText(), "  bbbb-2222  ");
    await([&](auto done) { m.copy(spent, done); });
    EXPECT_EQ(clipboardText(), "[used] x");
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"copy", "hosts/web1/sudo", "", "app"},
                                                    {"copy", "recovery/github", "", "app"},
                                                    {"copy", "recovery/spent", "", "app"}}));
    EXPECT_TRUE(m.revealed().isEmpty());

    // Each mark goes after its own time; the clipboard only with the last copy.
    scheduler->advance(20);
    EXPECT_TRUE(m.copiedUntil().isEmpty());
    if (clipboardCanClear()) {
        EXPECT_EQ(clipboardText(), "");
    }
}

// A copy away from the detail says what was copied and when it clears,
// whatever characters the title holds.
TEST_F(Secrets, AnAnnouncedCopyNamesTheEntryAndTheConfiguredClearTime)
{
    AppModel& m = *model;
    Metadata file;
    file.set(Metadata::filename, "scan%1b.pdf");
    put("files/scan", "file secret", file);
    await([&](auto done) { m.refresh(done); });
    m.setClipboardSeconds(45);
    for (const auto& [entry, title] : {std::pair{"hosts/web1/sudo", "web1"}, {"files/scan", "scan%1b.pdf"}}) {
        SCOPED_TRACE(entry);
        m.copyAnnounced(EntryName(entry));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.copiedUntil().contains(EntryName(entry)); }, 60000));
        EXPECT_EQ(toastText(), QStringLiteral("Copied %1. Clears in 45 s.").arg(title));
    }
}

// The clipboard holds one copy: whichever road the next copy takes, the
// entry copied before loses its mark at once, and its own clearing later
// leaves the new mark alone.
TEST_F(Secrets, OnlyTheEntryWhoseCopyIsOnTheClipboardIsMarked)
{
    AppModel& m = *model;
    const EntryName web("hosts/web1/sudo"), wifi("notes/wifi"), codes("recovery/github");
    struct Road {
        const char* name;
        std::function<void()> copy;
        std::optional<EntryName> marked;
    };
    const Road roads[] = {
        {"copy", [&] { await([&](auto done) { m.copy(wifi, done); }); }, wifi},
        {"announced", [&] {
             m.copyAnnounced(wifi);
             ASSERT_TRUE(QTest::qWaitFor([&] { return m.copiedUntil().contains(wifi); }, 60000));
         }, wifi},
        {"one code", [&] { m.copyText("bbbb-2222", codes); }, codes},
        {"typed", [&] { m.copyTyped("typed, no entry's"); }, std::nullopt},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        await([&](auto done) { m.copy(web, done); });
        scheduler->advance(5);
        road.copy();
        AppModel::CopiedMap expected;
        if (road.marked) expected.insert(*road.marked, scheduler->now().addSecs(20));
        EXPECT_EQ(m.copiedUntil(), expected);
        scheduler->advance(15);  // the first copy's time is up
        EXPECT_EQ(m.copiedUntil(), expected);
        scheduler->advance(5);
        EXPECT_TRUE(m.copiedUntil().isEmpty());
    }
}

TEST_F(Secrets, ACopyMadeMeanwhileIsNotCleared)
{
    if (!clipboardCanClear()) GTEST_SKIP() << "needs a display that owns the clipboard";
    AppModel& m = *model;
    m.setClipboardSeconds(5);
    await([&](auto done) { m.copy(EntryName("notes/wifi"), done); });
    EXPECT_EQ(clipboardText(), "hunter2");
    scheduler->advance(3);
    m.copyText("bbbb-2222", EntryName("recovery/github"));
    EXPECT_EQ(auditLines().back(), AuditLine("copy", "recovery/github", "", "app line"));
    scheduler->advance(2);
    EXPECT_EQ(clipboardText(), "bbbb-2222");
    EXPECT_FALSE(m.copiedUntil().contains(EntryName("notes/wifi")));
    EXPECT_TRUE(m.copiedUntil().contains(EntryName("recovery/github")));
    scheduler->advance(3);
    EXPECT_EQ(clipboardText(), "");
    EXPECT_TRUE(m.copiedUntil().isEmpty());

    // Another program's copy survives the clear.
    await([&](auto done) { m.copy(EntryName("notes/wifi"), done); });
    Subprocess::run("/bin/sh", {"-c", "printf 'someone else' | xclip -selection clipboard >/dev/null 2>&1"},
                    processEnvironment());
    ASSERT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 60000));
    scheduler->advance(5);
    EXPECT_EQ(clipboardText(), "someone else");
}

// The mark and its countdown promise that the entry's copy is on the
// clipboard: once a copy of this program's made elsewhere (a generated
// passphrase) or another program's takes it, they go at once, and the
// clearing later leaves that copy alone.
TEST_F(Secrets, AnotherCopyTakesTheMarkAtOnce)
{
    AppModel& m = *model;
    const EntryName wifi("notes/wifi"), codes("recovery/github");
    struct Road {
        const char* name;
        std::function<void()> copy;
        bool needsDisplay;
    };
    const Road roads[] = {
        {"our own copy", [] { ASSERT_TRUE(Clipboard::copy("a generated passphrase")); }, false},
        {"another program's", [] { xclipIn("clipboard", "someone else"); }, true},
    };
    for (const Road& road : roads) {
        if (road.needsDisplay && !clipboardCanClear()) continue;
        SCOPED_TRACE(road.name);
        for (const bool line : {false, true}) {
            if (line) m.copyText("bbbb-2222", codes);
            else await([&](auto done) { m.copy(wifi, done); });
            ASSERT_EQ(m.copiedUntil().size(), 1);
            road.copy();
            const QString taken = clipboardText();
            EXPECT_TRUE(QTest::qWaitFor([&] { return m.copiedUntil().isEmpty(); }, 60000));
            scheduler->advance(20);
            EXPECT_EQ(clipboardText(), taken);
        }
    }
}

// Before the program quits, a copy of ours still pending is cleared, so that
// no clipboard manager is handed it; other copies stay.
TEST_F(Secrets, AQuitClearsOnlyOurPendingCopy)
{
    if (!clipboardCanClear()) GTEST_SKIP() << "needs a display that owns the clipboard";
    QClipboard* clipboard = QGuiApplication::clipboard();
    await([&](auto done) { model->copy(EntryName("notes/wifi"), done); });
    EXPECT_EQ(clipboardText(), "hunter2");
    Clipboard::clearOwnCopies();
    EXPECT_EQ(clipboardText(), "");
    EXPECT_FALSE(clipboard->ownsClipboard());

    // Plain text this program copied is no secret of ours.
    clipboard->setText("a plain copy");
    Clipboard::clearOwnCopies();
    EXPECT_EQ(clipboardText(), "a plain copy");

    model->copyText("bbbb-2222", EntryName("recovery/github"));
    Subprocess::run("/bin/sh", {"-c", "printf 'someone else' | xclip -selection clipboard >/dev/null 2>&1"},
                    processEnvironment());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard->ownsClipboard(); }, 60000));
    Clipboard::clearOwnCopies();
    EXPECT_EQ(clipboardText(), "someone else");
}

// X11 refuses an owner change stamped earlier than the clipboard's last one.
// Another program's copy made after the last event this program handled (here
// none is handled in between, as when a copy is confirmed in another window)
// does not keep the clipboard from the next copy of ours.
TEST_F(Secrets, ACopyTakesTheClipboardFromALaterCopyOfAnotherProgram)
{
    if (!onX11()) GTEST_SKIP() << "only X11 stamps the clipboard's owner changes";
    AppModel& m = *model;
    const EntryName codes("recovery/github");
    m.copyText("aaaa-1111", codes);
    ASSERT_EQ(clipboardText(), "aaaa-1111");
    const xcb_window_t ours = selectionOwner("clipboard");
    Subprocess::run("/bin/sh", {"-c", "printf 'someone else' | xclip -selection clipboard >/dev/null 2>&1"},
                    processEnvironment());
    // Asks the X server only: this program handles no event of the change.
    const QDeadlineTimer deadline(60000);
    while (selectionOwner("clipboard") == ours && !deadline.hasExpired()) QThread::msleep(10);
    ASSERT_NE(selectionOwner("clipboard"), ours);

    m.copyText("bbbb-2222", codes);
    EXPECT_EQ(selectionOwner("clipboard"), ours);
    EXPECT_EQ(clipboardText(), "bbbb-2222");
    EXPECT_TRUE(xclipOut("clipboard", "TARGETS").value_or("").contains(Clipboard::concealedType.toUtf8()));
    EXPECT_EQ(toastText(), "<none>");
}

// A copy the X server refuses says so and leaves nothing behind that says
// "copied": no mark, no clearing, no audit line, on every road of the model.
// The refusal comes from a program that sends this one an event stamped with
// a time ahead of the server's clock (some twelve days ahead of a server
// started for the test): Qt keeps the newest time it has seen, so every owner
// change it asks for from then on is refused. That time stays with the
// process: these tests run in one of their own.
class RefusedCopy : public Secrets {};

TEST_F(RefusedCopy, SaysSoAndMarksNothing)
{
    if (!onX11()) GTEST_SKIP() << "only X11 stamps the clipboard's owner changes";
    AppModel& m = *model;
    const EntryName web("hosts/web1/sudo"), codes("recovery/github");
    xclipIn("clipboard", "someone else");

    constexpr xcb_timestamp_t stamp = 0x40000000;
    struct Watch final : QAbstractNativeEventFilter {
        bool seen = false;
        bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
        {
            const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && e->time == stamp) seen = true;
            return false;
        }
    } watch;
    QCoreApplication::instance()->installNativeEventFilter(&watch);
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_property_notify_event_t event{};
    event.response_type = XCB_PROPERTY_NOTIFY;
    event.window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    event.atom = XCB_ATOM_WM_NAME;
    event.time = stamp;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    // Qt takes the time once it has handled the event the filter saw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.seen; }, 60000));
    QCoreApplication::instance()->removeNativeEventFilter(&watch);

    const std::pair<const char*, std::function<void()>> roads[] = {
        {"copy", [&] { await([&](auto done) { m.copy(web, done); }); }},
        {"announced copy",
         [&] {
             m.copyAnnounced(web);
             EXPECT_TRUE(QTest::qWaitFor([&] { return m.toast().has_value(); }, 60000));
         }},
        {"a code", [&] { m.copyText("bbbb-2222", codes); }},
        {"typed", [&] { m.copyTyped("typed secret"); }},
    };
    for (const auto& [what, copy] : roads) {
        SCOPED_TRACE(what);
        m.dismissToast();
        const size_t pending = scheduler->pendingCount(), audited = auditLines().size();
        copy();
        ASSERT_TRUE(m.toast());
        EXPECT_TRUE(m.toast()->isError);
        EXPECT_EQ(m.toast()->text, Clipboard::notCopied);
        EXPECT_TRUE(m.copiedUntil().isEmpty());
        EXPECT_EQ(auditLines().size(), audited);
        EXPECT_EQ(scheduler->pendingCount(), pending + 1) << "only the toast's own dismissal";
        EXPECT_EQ(xclipOut("clipboard"), "someone else");
    }
}

TEST_F(Secrets, CopyTextWorksWithoutAVault)
{
    TempDir empty;
    AppModel::Options o = options();
    o.environment.insert("PASSAGE_DIR", empty.path());
    AppModel bare(o);
    ASSERT_EQ(bare.service(), nullptr);
    bare.copyText("1234-5678", EntryName("recovery/x"));
    EXPECT_EQ(clipboardText(), "1234-5678");
    EXPECT_TRUE(bare.copiedUntil().contains(EntryName("recovery/x")));
}

// The confirmation prompt shows why the secret is read, in the user's language.
TEST_F(Secrets, ThePromptShowsTheReasonInThePreferredLanguage)
{
    AppModel::Options o = options();
    o.languages = [] { return QStringList{"nl-NL", "en-US"}; };
    AppModel& m = start(o);
    test::writeFile(promptDir.file("shown"), "");
    await([&](auto done) { m.reveal(EntryName("notes/wifi"), done); });
    await([&](auto done) { m.copy(EntryName("notes/wifi"), done); });
    await([&](auto done) { m.rename(EntryName("notes/wifi"), "notes/home-wifi", done); });
    EXPECT_EQ(shown(), Reason::text(EntryName("notes/wifi"), Purpose::reveal(), Caller::human(), {"nl-NL"}) + "\n" +
                           Reason::text(EntryName("notes/wifi"), Purpose::copy(), Caller::human(), {"nl-NL"}) + "\n");
    EXPECT_TRUE(shown().contains("klembord"));
    EXPECT_EQ(m.selection(), EntryName("notes/home-wifi"));  // same recipients: no secret read for the move
}

// A log that cannot be written never stops a read; the user hears of it
// once, and again only after the log had worked in between.
TEST_F(Secrets, ALostAuditLineIsOneToastUntilTheLogWorksAgain)
{
    AppModel& m = *model;
    const EntryName web("hosts/web1/sudo");
    QDir().mkpath(vault.paths().auditLog());  // a folder where the log goes
    const QString lost = "cannot write the audit log " + vault.paths().auditLog() + ": Is a directory";
    await([&](auto done) { m.reveal(web, done); });
    EXPECT_TRUE(m.revealed().contains(web));
    EXPECT_EQ(toastText(), lost);
    EXPECT_TRUE(m.toast()->isError);
    m.dismissToast();
    await([&](auto done) { m.reveal(web, done); });
    EXPECT_FALSE(m.toast());

    QDir().rmdir(vault.paths().auditLog());
    await([&](auto done) { m.reveal(web, done); });
    EXPECT_FALSE(m.toast());
    QFile::remove(vault.paths().auditLog());
    QDir().mkpath(vault.paths().auditLog());
    await([&](auto done) { m.reveal(web, done); });
    EXPECT_EQ(toastText(), lost);
}
