#include "EntryViewsFixture.h"
#include "SecretEditorRoads.h"
#include "ToastCover.h"

#include "app/EntryDraft.h"
#include "app/views/FilePanels.h"
#include "app/views/MainWindow.h"
#include "app/views/SelectableList.h"
#include "app/views/SidebarView.h"
#include "app/views/SwitchRow.h"
#include "app/views/TintedLabel.h"
#include "app/views/entry/NamePreview.h"
#include "app/views/import/CandidateCard.h"
#include "app/views/import/FileReviewView.h"
#include "app/views/import/ImportDetailView.h"
#include "app/views/import/ImportListView.h"
#include "app/views/import/PathLabel.h"
#include "app/views/import/ScopeSheet.h"
#include "app/views/settings/ElidedLabel.h"
#include "app/views/import/ImportTexts.h"
#include "scan/Fixtures.h"
#include "scan/TokenPieces.h"

#include "core/scan/results/ScanStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

using namespace vemra;
using namespace vemra::test;
using namespace vemra::views;

namespace {

// Writes a file, making its folders.
void plant(const QString& path, const QByteArray& contents, int mode = 0600)
{
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path, contents, mode);
}

// Work on the vault worker and text read from pictures take what the machine
// gives them; the test's own time limit bounds the wait.
constexpr int patience = 25 * 60 * 1000;

const QString ocrPassword = QStringLiteral("Hd7bQ2eR9tAf");  // no 1, l, I, 0 or O

QString keysText()
{
    return "aws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey() +
           "\n\npassword: \"correct horse battery staple\"\n\nBackup codes:\n1. 4821-9930\n2. 7734-0042\n"
           "3. 1298-5521\n4. 6617-3385\n5. 9043-2276\n";
}

template <class T>
T* visibleChild(QWidget* root, const QString& name = {})
{
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root)) return w;
    return nullptr;
}

// A label's text as read, its no-break spaces as spaces.
QString textOf(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text().replace(QChar(0x00A0), u' ') : QStringLiteral("<none>");
}

}  // namespace

class ImportViews : public EntryViews {
protected:
    void SetUp() override
    {
        EntryViews::SetUp();
        setPanelHook([this](const PanelRequest& request) {
            panels.push_back(request);
            return nextFolder;
        });
    }
    void TearDown() override
    {
        setPanelHook({});
        EntryViews::TearDown();
    }

    AppModel& startImport()
    {
        AppModel::Options o = options({"--import"});
        o.extraction = {QStringLiteral(VEMRA_EXTRACT_PATH), patience};
        return start(std::move(o));
    }

    // The import screen's two columns, as the split view places them.
    void showScreen(QSize size = QSize(1060, 760))
    {
        auto* screen = new QWidget;
        auto* row = new QHBoxLayout(screen);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        list = new ImportListView(*model, screen);
        list->setFixedWidth(300);
        row->addWidget(list);
        row->addWidget(line(Qt::Vertical, screen));
        detail = new ImportDetailView(*model, screen);
        row->addWidget(detail, 1);
        host(screen, false, size);
    }

    void awaitScan()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->scanning(); }, patience));
        QThreadPool::globalInstance()->waitForDone();
        flush();
    }

    // Runs what the views scheduled for the next turn of the event loop, and
    // what that in turn scheduled (a selection that moves, a review that is
    // rebuilt), in order.
    static void flush()
    {
        for (int round = 0; round < 4; ++round) {
            bool reached = false;
            QTimer::singleShot(0, [&] { reached = true; });
            while (!reached) QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    ScopeSheet* sheet() const { return window ? window->findChild<ScopeSheet*>() : nullptr; }

    std::vector<PanelRequest> panels;
    std::optional<QString> nextFolder;
    ImportListView* list = nullptr;
    ImportDetailView* detail = nullptr;
};

TEST_F(ImportViews, EmptyScanningAndResults)
{
    for (int i = 0; i < 3000; ++i)
        plant(home.file(QStringLiteral("bulk/d%1/f%2.txt").arg(i / 100).arg(i)), "nothing to see\n");
    plant(home.file("notes/keys.txt"), keysText().toUtf8());
    plant(home.file("notes/server.env"), "DB_PASSWORD='open sesame now'\n");
    // The walk takes names in byte order: this picture comes after every
    // other file, and its reader waits at a gate the test opens, so the scan
    // is surely running while it is looked at and cancelled.
    plant(home.file("zz/shot.png"), png(textImage("nothing here")));
    TempDir gateDir;
    const QString gate = gateDir.file("gate"), reached = gateDir.file("reached");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    const QString reader = gateDir.file("extract");
    plant(reader,
          QStringLiteral("#!/bin/sh\n: > '%1'\nread _ < '%2'\nexec '%3' \"$@\"\n")
              .arg(reached, gate, QStringLiteral(VEMRA_EXTRACT_PATH))
              .toUtf8(),
          0700);
    AppModel::Options o = options({"--import"});
    o.extraction = {reader, patience};
    start(std::move(o));
    showScreen();

    // Nothing scanned yet.
    EXPECT_EQ(list->scanButton()->text(), "Scan…");
    EXPECT_FALSE(visibleChild<IconMenuButton>(list));
    EXPECT_EQ(detail->placeholder()->text(), "Choose what to scan to begin");
    bool saysComputer = false;
    for (QLabel* l : list->findChildren<QLabel*>()) saysComputer |= l->text().contains("Nothing leaves this computer");
    EXPECT_TRUE(saysComputer);
    screenshot("import-empty");

    // Scanning: the spinner, the counts and the current path; Cancel stops it.
    model->startScan(ScanScope{}, true);
    // The picture's reader may start before the text files' results are all
    // in: the count settles at the last report before the picture, 3,000.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(reached) && model->scanProgress() && model->scanProgress()->filesScanned == 3000; },
        patience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(list, "scanCounts") == importTexts::progress(*model->scanProgress()); }, patience));
    EXPECT_TRUE(model->scanning());
    EXPECT_FALSE(list->scanButton()->isEnabled());
    auto* path = list->findChild<PathLabel*>("scanPath");
    EXPECT_TRUE(path->text().startsWith("~/bulk/")) << path->text().toStdString();
    screenshot("import-scanning");
    QTest::mouseClick(list->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(model->scanning());
    {
        QFile open(gate);  // lets the reader go on; the walk then ends at its next stop test
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->scanResult());
    EXPECT_FALSE(model->scanning());
    for (const AuditLine& l : auditLines()) EXPECT_NE(std::get<0>(l), "scan");
    QFile::remove(home.file("zz/shot.png"));

    // Results: the summary, the rows and their counts.
    model->startScan(ScanScope{}, false);
    awaitScan();
    ASSERT_TRUE(model->scanResult());
    flush();
    EXPECT_EQ(textOf(list, "scanSummary"), "3004 files scanned  \u00B7  4 to review");
    EXPECT_EQ(list->list()->items(), (QStringList{home.file("notes/keys.txt"), home.file("notes/server.env")}));
    EXPECT_EQ(list->scanButton()->text(), "Scan again…");
    EXPECT_EQ(model->importFileSelection(), home.file("notes/keys.txt"));
    ASSERT_TRUE(detail->review());
    EXPECT_EQ(detail->review()->cards().size(), 3);
    screenshot("import-results");

    // The last candidate of a file decided: it leaves the list and the selection moves on.
    const ScanCandidate env = model->candidates(home.file("notes/server.env")).first();
    model->setImportFileSelection(home.file("notes/server.env"));
    model->decide(env, CandidateDecision::skipped());
    flush();
    EXPECT_EQ(list->list()->items(), QStringList{home.file("notes/keys.txt")});
    EXPECT_EQ(model->importFileSelection(), home.file("notes/keys.txt"));
    EXPECT_EQ(textOf(list, "scanSummary"), "3004 files scanned  \u00B7  3 to review  \u00B7  1 done");
    model->setShowProcessedCandidates(true);
    flush();
    EXPECT_EQ(list->list()->items().size(), 2);
    for (auto [pending, total, text] : {std::tuple{0, 1, "done"}, {1, 1, "1 secret"}, {2, 5, "2 of 5"}, {0, 5, "done"}})
        EXPECT_EQ(importTexts::fileCount(pending, total), text);
    // Counts of one in the singular, as everywhere.
    for (auto [files, found, progress] : {std::tuple{1, 1, "1 file, 1 candidate"}, {0, 0, "0 files, 0 candidates"},
                                          {2, 1, "2 files, 1 candidate"}, {1, 3, "1 file, 3 candidates"}}) {
        EXPECT_EQ(importTexts::progress(ScanProgress{files, found, {}}), progress);
        ScanResult scanned;
        scanned.filesScanned = files;
        EXPECT_TRUE(importTexts::summary(scanned).startsWith(QString::number(files) + (files == 1 ? " file " : " files ")));
    }

    // A path is plain text, its tooltip included; "~" stands for the home only as a whole leading folder.
    PathLabel label(theme::Font::secondary, theme::Color::textTertiary);
    label.setText("/tmp/<b>x</b>.txt");
    EXPECT_TRUE(label.toolTip().contains("/tmp/&lt;b&gt;x&lt;/b&gt;.txt")) << label.toolTip().toStdString();
    for (auto [path, shown] : {std::pair{"/home/al/x", "~/x"}, {"/home/alice/x", "/home/alice/x"}, {"/home/al", "~"}})
        EXPECT_EQ(formatters::abbreviatingHome(path, "/home/al"), shown);
}

TEST_F(ImportViews, ScopeSheetStartsWhatWasChosen)
{
    plant(home.file("notes/keys.txt"), keysText().toUtf8());
    TempDir elsewhere;
    plant(elsewhere.file("shots/token.png"), png(textImage("password: " + ocrPassword)));
    startImport();
    showScreen();

    // The sheet follows the window's theme when it opens.
    QDir().mkpath(QStringLiteral(VEMRA_SCREENSHOTS));  // this test may be the first to save one
    theme(true);
    model->setScopeSheetShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }, patience));
    flush();
    EXPECT_TRUE(sheet()->grab().toImage().save(QStringLiteral(VEMRA_SCREENSHOTS) + "/import-scope-sheet-dark.png"));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet(); }, patience));
    theme(false);

    // Return scans the home folder, images read.
    model->setScopeSheetShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }, patience));
    EXPECT_EQ(sheet()->choice(), ScopeSheet::Choice::home);
    EXPECT_TRUE(sheet()->imagesSwitch()->isChecked());
    EXPECT_TRUE(sheet()->startButton()->isEnabled());
    flush();
    EXPECT_TRUE(sheet()->grab().toImage().save(QStringLiteral(VEMRA_SCREENSHOTS) + "/import-scope-sheet-light.png"));
    QTest::keyClick(sheet(), Qt::Key_Return);
    EXPECT_FALSE(model->scopeSheetShown());
    EXPECT_TRUE(model->scanning());
    awaitScan();
    ASSERT_TRUE(model->scanResult());
    EXPECT_EQ(model->scanResult()->roots, QStringList{home.path()});

    // The folder option with the panel cancelled returns to home; Escape closes.
    model->setScopeSheetShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }, patience));
    nextFolder.reset();
    QTest::mouseClick(sheet()->option(ScopeSheet::Choice::folder), Qt::LeftButton);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0].folder);
    EXPECT_EQ(panels[0].message, "Choose the folder to scan");
    EXPECT_EQ(sheet()->choice(), ScopeSheet::Choice::home);
    EXPECT_TRUE(sheet()->startButton()->isEnabled());
    // A folder picked; the disk option keeps its name; the folder again, cancelled: kept.
    nextFolder = elsewhere.file("shots");
    QTest::mouseClick(sheet()->option(ScopeSheet::Choice::folder), Qt::LeftButton);
    EXPECT_EQ(sheet()->choice(), ScopeSheet::Choice::folder);
    EXPECT_EQ(sheet()->option(ScopeSheet::Choice::folder)->accessibleName(), "A folder you choose");
    bool named = false;
    for (QLabel* l : sheet()->option(ScopeSheet::Choice::folder)->findChildren<QLabel*>()) named |= l->text() == "Only shots";
    EXPECT_TRUE(named);
    nextFolder.reset();
    QTest::mouseClick(sheet()->option(ScopeSheet::Choice::folder), Qt::LeftButton);
    EXPECT_EQ(sheet()->choice(), ScopeSheet::Choice::folder);
    EXPECT_EQ(sheet()->folder(), elsewhere.file("shots"));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    EXPECT_FALSE(model->scopeSheetShown());
    EXPECT_FALSE(model->scanning());

    // The image switch reaches the scan: off, the picture gives nothing.
    for (bool images : {false, true}) {
        model->setScopeSheetShown(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }, patience));
        nextFolder = elsewhere.file("shots");
        QTest::mouseClick(sheet()->option(ScopeSheet::Choice::folder), Qt::LeftButton);
        if (!images) QTest::mouseClick(sheet()->imagesSwitch(), Qt::LeftButton);
        EXPECT_EQ(sheet()->imagesSwitch()->isChecked(), images);
        QTest::mouseClick(sheet()->startButton(), Qt::LeftButton);
        awaitScan();
        ASSERT_TRUE(model->scanResult());
        EXPECT_EQ(model->scanResult()->roots, QStringList{elsewhere.file("shots")});
        EXPECT_EQ(model->scanResult()->candidates.size(), images ? 1 : 0);
    }
    flush();
    EXPECT_EQ(textOf(list, "scanSummary"), "1 file scanned  \u00B7  1 to review");

    // "Scan again…" starts from the folder scanned last, without asking for it.
    const size_t asked = panels.size();
    QTest::mouseClick(list->scanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }, patience));
    EXPECT_EQ(panels.size(), asked);
    EXPECT_EQ(sheet()->choice(), ScopeSheet::Choice::folder);
    EXPECT_EQ(sheet()->folder(), elsewhere.file("shots"));
    EXPECT_TRUE(sheet()->startButton()->isEnabled());
    QTest::keyClick(sheet(), Qt::Key_Escape);

    // Gone since (a disk unplugged, a project moved): the sheet starts at home.
    ASSERT_TRUE(QDir(elsewhere.file("shots")).removeRecursively());
    QTest::mouseClick(list->scanButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->isVisible(); }, patience));
    EXPECT_EQ(sheet()->choice(), ScopeSheet::Choice::home);
    EXPECT_TRUE(sheet()->folder().isEmpty());
    QTest::keyClick(sheet(), Qt::Key_Escape);
}

TEST_F(ImportViews, ReviewImportSkipImageAndSeal)
{
    plant(home.file("notes/keys.txt"), keysText().toUtf8(), 0644);
    plant(home.file("shots/token.png"), png(textImage("password: " + ocrPassword)));
    startImport();
    showScreen(QSize(1060, 1400));
    // The sidebar's Import count is the files left to do, as the list shows
    // them: to review or to seal, whatever their number of candidates, after
    // every decision.
    ViewSettings viewSettings;
    SidebarView sidebar(*model, viewSettings);
    const auto expectToDo = [&](int files) {
        flush();
        EXPECT_EQ(model->importToDo(), files);
        EXPECT_EQ(list->list()->items().size(), files);
        QString shown = "<no row>";
        for (auto* row : sidebar.findChildren<SidebarButton*>()) {
            if (row->accessibleName() != "Import") continue;
            shown.clear();
            for (QLabel* label : row->findChildren<QLabel*>())
                if (label->objectName() == "tertiary") shown = label->text();
        }
        EXPECT_EQ(shown, files ? QString::number(files) : QString());
    };
    model->startScan(ScanScope{}, true);
    awaitScan();
    ASSERT_TRUE(model->scanResult());
    expectToDo(2);
    model->setImportFileSelection(home.file("notes/keys.txt"));
    flush();
    FileReviewView* review = detail->review();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->badge()->text(), "3 secrets");
    const QList<CandidateCard*> cards = review->cards();
    ASSERT_EQ(cards.size(), 3);
    // Prefilled from the candidates.
    EXPECT_EQ(cards[0]->draft().kind(), EntryKind::accessKey);
    EXPECT_EQ(cards[2]->draft().kind(), EntryKind::recovery);
    EXPECT_FALSE(cards[0]->draft().description().isEmpty());
    EXPECT_EQ(review->sealText()->text(), "3 secrets are not reviewed yet. Sealing the file now marks them as skipped.");
    EXPECT_EQ(review->sealButton()->text(), "Skip the rest and seal file");
    screenshot("import-review");

    // Import the access key as the form names it.
    CandidateCard* key = cards[0];
    if (!key->canImport()) key->draft().setService("aws");
    ASSERT_TRUE(key->canImport()) << key->draft().missing().join("; ").toStdString();
    const QString keyName = key->draft().nameInUse();
    QTest::mouseClick(key->importButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Imported " + keyName; }, patience));
    flush();
    EXPECT_EQ(key->outcome()->text(), keyName);
    EXPECT_FALSE(key->form()->isVisible());
    EXPECT_EQ(secretBytes(keyName), awsSecretKey().toUtf8());
    int imports = 0;
    for (const AuditLine& l : auditLines()) imports += std::get<0>(l) == "import";
    EXPECT_EQ(imports, 1);
    expectToDo(2);
    // The same name again keeps Import disabled.
    CandidateCard* password = review->cards()[1];
    password->draft().setCustomName(true);
    password->draft().setCustomNameText(keyName);
    flush();
    EXPECT_FALSE(password->importButton()->isEnabled());
    password->draft().setCustomName(false);
    // Skip: no record, no toast change.
    QTest::mouseClick(password->skipButton(), Qt::LeftButton);
    flush();
    EXPECT_EQ(review->cards()[1]->outcome()->text(), "skipped");
    EXPECT_EQ(review->sealText()->text(), "1 secret is not reviewed yet. Sealing the file now marks it as skipped.");
    expectToDo(2);

    // An image: its badge, its value read back, a corrected value imported.
    model->setImportFileSelection(home.file("shots/token.png"));
    flush();
    FileReviewView* shot = detail->review();
    ASSERT_TRUE(shot);
    CandidateCard* card = shot->cards().first();
    ASSERT_TRUE(card->fromImage());
    ASSERT_TRUE(card->valueField());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->valueField()->text().isEmpty(); }, patience));
    EXPECT_EQ(card->valueField()->text(), ocrPassword);
    screenshot("import-review-image");
    // Its Copy says what it did, as every Copy does.
    for (auto* eye : card->findChildren<IconButton*>())
        if (eye->toolTip() == "Show" && eye->isVisibleTo(card)) eye->click();
    card->valueField()->setFocus();
    card->valueField()->selectAll();
    QTest::keyClick(card->valueField(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(toastText(), QStringLiteral("Copied. Clears in %1 s.").arg(model->clipboardSeconds()));
    card->valueField()->setText(ocrPassword + "X");
    // Nothing in a picture names its service: the card asks, and the answer names the entry.
    EXPECT_FALSE(card->canImport());
    EXPECT_EQ(card->draft().missing(), QStringList{"Which service or website is this for?"});
    card->draft().setService("token");
    const QString shotName = card->draft().nameInUse();
    ASSERT_TRUE(card->canImport()) << card->draft().missing().join("; ").toStdString();
    QTest::mouseClick(card->importButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toastText() == "Imported " + shotName + ". token.png still holds 1 imported value in plain text."; },
        patience));
    EXPECT_EQ(secretBytes(shotName), (ocrPassword + "X").toUtf8());
    // Done with, but not sealed: the file stays in the list, marked, and its
    // review offers the seal or keeping it as it is.
    flush();
    EXPECT_EQ(list->list()->items(), (QStringList{home.file("notes/keys.txt"), home.file("shots/token.png")}));
    EXPECT_EQ(model->importFileSelection(), home.file("shots/token.png"));
    EXPECT_EQ(shot->sealText()->text(),
              "Everything found in this file is imported or skipped. Seal it so no plaintext stays behind. The sealed "
              "copy is encrypted to your confirmed key and waits in the Trash, where you can restore or delete it.");
    EXPECT_EQ(shot->sealButton()->text(), "Seal file in quarantine");
    EXPECT_TRUE(shot->keepButton()->isVisible());
    screenshot("import-to-seal");
    expectToDo(2);
    QTest::mouseClick(shot->keepButton(), Qt::LeftButton);
    flush();
    EXPECT_EQ(list->list()->items(), QStringList{home.file("notes/keys.txt")});
    expectToDo(1);

    // Seal: the file goes, the rest is skipped, the section says so.
    model->setShowProcessedCandidates(true);
    model->setImportFileSelection(home.file("notes/keys.txt"));
    flush();
    review = detail->review();
    ASSERT_TRUE(review);
    const QByteArray original = readFile(home.file("notes/keys.txt"));
    QTest::mouseClick(review->sealButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Sealed keys.txt in quarantine"; }, patience));
    flush();
    EXPECT_FALSE(QFileInfo::exists(home.file("notes/keys.txt")));
    EXPECT_EQ(review->sealText()->text(), "The file is no longer at this place.");
    EXPECT_FALSE(review->sealButton()->isVisible());
    for (CandidateCard* c : review->cards()) EXPECT_FALSE(c->outcome()->text().isEmpty());
    model->setShowProcessedCandidates(false);
    expectToDo(0);
    ASSERT_EQ(model->quarantineItems().size(), 1);
    bool restored = false;
    model->restoreQuarantined(model->quarantineItems().first(), [&] { restored = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored; }, patience));
    EXPECT_EQ(readFile(home.file("notes/keys.txt")), original);
    // Back, it waits for its seal again; sealed with every candidate decided,
    // only the disk and the quarantine change, and the count follows them.
    expectToDo(1);
    bool sealed = false;
    model->sealFile(home.file("notes/keys.txt"), [&](bool ok) { sealed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sealed; }, patience));
    expectToDo(0);
}

// Typing the answer to a card's question keeps the question's row, so the
// rows under the pointer do not move with the first key; it goes once the
// field loses the focus.
TEST_F(ImportViews, AnAnsweredQuestionKeepsItsPlaceUntilTheFieldIsLeft)
{
    plant(home.file("notes/server.env"), "DB_PASSWORD='open sesame now'\n");
    startImport();
    showScreen();
    model->startScan(ScanScope{}, false);
    awaitScan();
    ASSERT_TRUE(detail->review());
    CandidateCard* card = detail->review()->cards().first();
    card->draft().setKind(EntryKind::server);
    card->draft().setCustomServer(true);
    flush();
    const QString question = "Which server is this for?";
    ASSERT_TRUE(card->draft().missing().contains(question));
    const auto asked = [&] {
        for (QLabel* l : card->findChildren<QLabel*>())
            if (l->text() == question && l->isVisibleTo(card)) return true;
        return false;
    };
    ASSERT_TRUE(asked());
    QLineEdit* server = nullptr;
    for (QLineEdit* f : card->findChildren<QLineEdit*>())
        if (f->isVisibleTo(card) && f->placeholderText() == "alias from ssh config, or a host name") server = f;
    ASSERT_TRUE(server);
    const auto importAt = [&] { return card->importButton()->mapTo(card, QPoint()).y(); };
    const int before = importAt();

    server->setFocus();
    QTest::keyClicks(server, "db");
    flush();
    EXPECT_FALSE(card->draft().missing().contains(question));
    EXPECT_TRUE(asked());
    EXPECT_EQ(importAt(), before);

    card->findChild<QLineEdit*>("descriptionField")->setFocus();
    flush();
    EXPECT_FALSE(asked());
    EXPECT_LT(importAt(), before);
}

// The value read from an image is a secret in clear once shown: it reaches
// neither PRIMARY nor the clipboard but through the model, concealed.
TEST_F(ImportViews, AnImageValueSecretEditorCopiesOnlyThroughTheModel)
{
    if (!onX11()) GTEST_SKIP() << "PRIMARY exists only on a real X display";
    plant(home.file("shots/token.png"), png(textImage("password: " + ocrPassword)));
    startImport();
    showScreen();
    model->startScan(ScanScope{}, true);
    awaitScan();
    ASSERT_TRUE(detail->review());
    CandidateCard* card = detail->review()->cards().first();
    ASSERT_TRUE(card->fromImage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->valueField()->text().isEmpty(); }, patience));
    EXPECT_EQ(card->valueField()->echoMode(), QLineEdit::Password);
    for (auto* eye : card->findChildren<IconButton*>())
        if (eye->toolTip() == "Show" && eye->isVisibleTo(card)) eye->click();
    ASSERT_EQ(card->valueField()->echoMode(), QLineEdit::Normal);
    expectCopiesOnlyThroughTheModel(card->valueField(), ocrPassword.toUtf8(), [] {});
}

// The value read from an image, once the eye shows it, is a secret in clear
// as a revealed entry's is: masked again when the reveal time is up (counted
// from the last time it was shown), and as soon as the card leaves the
// screen, staying masked when it comes back.
TEST_F(ImportViews, AnImageValueInClearHidesAsARevealedSecretDoes)
{
    plant(home.file("shots/token.png"), png(textImage("password: " + ocrPassword)));
    startImport();
    showScreen();
    model->setRevealSeconds(10);
    model->startScan(ScanScope{}, true);
    awaitScan();
    ASSERT_TRUE(detail->review());
    CandidateCard* card = detail->review()->cards().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->valueField()->text().isEmpty(); }, patience));
    IconButton* eye = nullptr;
    for (auto* b : card->findChildren<IconButton*>())
        if (b->toolTip() == "Show" && b->isVisibleTo(card)) eye = b;
    ASSERT_TRUE(eye);
    const auto inClear = [&] { return card->valueField()->echoMode() == QLineEdit::Normal; };

    eye->click();
    ASSERT_TRUE(inClear());
    scheduler->advance(6);
    eye->click();
    eye->click();
    ASSERT_TRUE(inClear());
    scheduler->advance(9);
    EXPECT_TRUE(inClear());
    scheduler->advance(1);
    EXPECT_FALSE(inClear());
    EXPECT_EQ(eye->toolTip(), "Show");

    const std::pair<const char*, QWidget*> leaving[] = {{"the window hidden", window.get()}, {"the review left", detail}};
    for (const auto& [how, widget] : leaving) {
        SCOPED_TRACE(how);
        eye->click();
        ASSERT_TRUE(inClear());
        widget->hide();
        EXPECT_FALSE(inClear());
        widget->show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(inClear());
        EXPECT_EQ(eye->toolTip(), "Show");
    }
}

// At the main window's first and smallest sizes every card of a review fits
// the detail column, before and after one of them is imported under a long
// name: nothing under a sideways scroll bar, the kind menu and the stored
// name whole where there is room, and the buttons in reach.
TEST_F(ImportViews, ReviewCardsFitTheDetailColumn)
{
    plant(home.file("notes/keys.txt"), keysText().toUtf8(), 0644);
    startImport();
    model->startScan(ScanScope{}, false);
    awaitScan();
    model->setImportFileSelection(home.file("notes/keys.txt"));
    detail = new ImportDetailView(*model);
    host(detail);
    flush();
    FileReviewView* review = detail->review();
    ASSERT_TRUE(review);
    ASSERT_EQ(review->cards().size(), 3);
    CandidateCard* key = review->cards().first();
    key->draft().setService("aws");
    key->draft().setTitle("deploy-production-cluster");
    for (const bool afterImport : {false, true}) {
        for (const auto& [which, size] : detailSizes()) {
            SCOPED_TRACE(which.toStdString() + (afterImport ? " after an import" : ""));
            window->resize(size);
            flush();
            for (CandidateCard* card : review->cards()) {
                expectFitsAcross(review, card);
                if (!card->form() || !card->form()->isVisible()) continue;
                for (QWidget* w : {static_cast<QWidget*>(card->skipButton()), static_cast<QWidget*>(card->importButton())})
                    expectFitsAcross(review, w);
                DropdownMenu* kind = nullptr;
                for (DropdownMenu* d : card->findChildren<DropdownMenu*>())
                    if (d->accessibleName() == entryKind::label(card->draft().kind())) kind = d;
                ASSERT_TRUE(kind);
                // Its whole kind, or all that its row holds.
                QWidget* row = kind->parentWidget();
                EXPECT_TRUE(kind->width() >= kind->sizeHint().width() ||
                            kind->mapTo(row, QPoint(kind->width(), 0)).x() >= row->width() - 12)
                    << kind->width() << " of " << kind->sizeHint().width();
                const ElidedLabel* stored = card->findChild<NamePreview*>()->name();
                if (which == "usual") EXPECT_EQ(stored->text(), stored->fullText());
            }
            for (CandidateCard* card : review->cards()) {
                // Only a mask's bullets are ever cut, never its count.
                ElidedLabel* masked = card->findChild<ElidedLabel*>("masked");
                QString count = masked->fullText();
                while (count.startsWith(QChar(0x2022))) count.remove(0, 1);
                EXPECT_TRUE(masked->text().endsWith(count)) << masked->text().toStdString();
                expectFitsAcross(review, masked);
            }
            review->findChild<QScrollArea*>()->verticalScrollBar()->setValue(0);
            screenshot(QStringLiteral("import-review-fit-%1%2").arg(which, afterImport ? "-imported" : ""));
        }
        if (afterImport) break;
        ASSERT_TRUE(key->canImport()) << key->draft().missing().join("; ").toStdString();
        const QString keyName = key->draft().nameInUse();
        QTest::mouseClick(key->importButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Imported " + keyName; }, patience));
    }
}

// An import's toast, at the bottom of the main window, leaves the next card
// to review with its stored name and buttons in sight, at the window's first
// and smallest sizes.
TEST_F(ImportViews, TheImportToastLeavesTheNextCardsNameInSight)
{
    plant(home.file("notes/keys.txt"), keysText().toUtf8(), 0644);
    startImport();
    model->startScan(ScanScope{}, false);
    awaitScan();
    model->setImportFileSelection(home.file("notes/keys.txt"));
    MainWindow main(*model);
    main.show();
    const std::pair<QString, QSize> sizes[] = {{"usual", MainWindow::startSize}, {"smallest", MainWindow::minimumWindowSize}};
    int imported = 0;
    for (const auto& [which, size] : sizes) {
        SCOPED_TRACE(which.toStdString());
        main.resize(size);
        flush();
        FileReviewView* review = main.split()->importDetail()->review();
        ASSERT_TRUE(review);
        CandidateCard* card = review->cards()[imported];
        card->draft().setService(imported == 0 ? "aws" : "github.com");
        ASSERT_TRUE(card->canImport()) << card->draft().missing().join("; ").toStdString();
        const QString name = card->draft().nameInUse();
        review->findChild<QScrollArea*>()->ensureWidgetVisible(card->importButton());
        QTest::mouseClick(card->importButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Imported " + name; }, patience));
        flush();
        ++imported;
        CandidateCard* next = review->cards()[imported];
        QWidget* root = main.centralWidget();
        const QRect toast = main.toast()->geometry();
        EXPECT_TRUE(main.toast()->isVisible());
        EXPECT_GE(toast.top(), root->height() - ToastView::coveredHeight);
        const QRect foot(next->foot()->mapTo(root, QPoint()), next->foot()->size());
        const QRect viewport(review->findChild<QScrollArea*>()->viewport()->mapTo(root, QPoint()),
                             review->findChild<QScrollArea*>()->viewport()->size());
        EXPECT_FALSE(foot.intersects(toast)) << foot.y() << " to " << foot.bottom() << ", toast from " << toast.y();
        EXPECT_TRUE(viewport.contains(foot)) << foot.y() << " to " << foot.bottom();
        const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
        for (bool dark : {false, true}) {
            main.applyTheme(dark);
            QCoreApplication::processEvents();
            EXPECT_TRUE(main.grab().toImage().save(
                QStringLiteral("%1/import-imported-toast-%2-%3.png").arg(folder, which, dark ? "dark" : "light")));
        }
        main.applyTheme(false);
        model->dismissToast();
    }
}

// The import that decides a file's last candidate leaves the file in review,
// its seal in sight, and its toast says the file still holds the value in
// clear, with the file's seal at hand. Neither that toast nor an error toast
// hides a control of that review or of the next: at the window's first and
// smallest sizes, and at the height that puts the next file's "Skip the rest
// and seal file" where a toast centred at the bottom would lie.
TEST_F(ImportViews, ToastsLeaveTheNextReviewsControlsInSight)
{
    // A long file name is shortened in its middle, and the sentence stays whole.
    const QString longName = "Screenshot from 2026-12-14 10-22-31 of the office router's settings page";
    for (const QString& name : QStringList{"a", "b", longName, "d"})
        plant(home.file(QStringLiteral("notes/%1.env").arg(name)),
              QStringLiteral("%1_PASSWORD='open sesame now'\n").arg(name.left(1).toUpper()).toUtf8());
    const QString next = home.file("notes/b.env");
    startImport();
    model->startScan(ScanScope{}, false);
    awaitScan();
    MainWindow main(*model);
    main.show();
    QWidget* root = main.centralWidget();
    const std::pair<QString, std::function<QSize()>> sizes[] = {
        {"usual", [] { return MainWindow::startSize; }},
        {"smallest", [] { return MainWindow::minimumWindowSize; }},
        {"seal at the bottom",
         [&] {
             model->setImportFileSelection(next);
             flush();
             QPushButton* seal = main.split()->importDetail()->review()->sealButton();
             const int middle = seal->mapTo(root, QPoint(0, seal->height() / 2)).y();
             return QSize(MainWindow::startSize.width(), main.height() - root->height() + middle + 16 + 20);
         }},
    };
    const QString imported[] = {home.file("notes/a.env"), home.file("notes/" + longName + ".env"), home.file("notes/d.env")};
    const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
    for (int i = 0; i < 3; ++i) {
        const auto& [which, size] = sizes[i];
        SCOPED_TRACE(which.toStdString());
        main.resize(size());
        model->setImportFileSelection(imported[i]);
        flush();
        CandidateCard* card = main.split()->importDetail()->review()->cards().first();
        card->draft().setService(QStringLiteral("site-%1").arg(i));
        ASSERT_TRUE(card->canImport()) << card->draft().missing().join("; ").toStdString();
        const QString entry = card->draft().nameInUse();
        QTest::mouseClick(card->importButton(), Qt::LeftButton);
        const QString said = "Imported " + entry + ". " + QFileInfo(imported[i]).fileName() +
                             " still holds 1 imported value in plain text.";
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == said; }, patience)) << toastText().toStdString();
        flush();
        // The file stays in the list and in review, its seal in sight.
        EXPECT_EQ(model->importFileSelection(), imported[i]);
        FileReviewView* review = main.split()->importDetail()->review();
        ASSERT_TRUE(review);
        ASSERT_EQ(review->path(), imported[i]);
        EXPECT_EQ(review->sealButton()->text(), "Seal file in quarantine");
        ASSERT_TRUE(main.toast()->isVisible());
        EXPECT_TRUE(main.toast()->action()->isVisible());
        EXPECT_EQ(main.toast()->action()->text(), "Seal file");
        const QString shown = main.toast()->text()->text().replace('\n', ' ');
        EXPECT_TRUE(shown.startsWith("Imported " + entry + ". ")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(" still holds 1 imported value in plain text.")) << shown.toStdString();
        EXPECT_EQ(shown.contains(u'…'), imported[i].contains(longName)) << shown.toStdString();
        EXPECT_EQ(controlsUnderToast(main), QStringList());
        const QWidget* viewport = review->findChild<QScrollArea*>()->viewport();
        EXPECT_TRUE(viewport->rect().contains(QRect(review->keepButton()->mapTo(viewport, QPoint()), review->keepButton()->size())));
        const auto shoot = [&](const QString& name) {
            for (bool dark : {false, true}) {
                main.applyTheme(dark);
                QCoreApplication::processEvents();
                EXPECT_TRUE(main.grab().toImage().save(QStringLiteral("%1/%2-%3-%4.png")
                                                           .arg(folder, name, QString(which).replace(' ', '-'),
                                                                dark ? "dark" : "light")));
            }
            main.applyTheme(false);
        };
        shoot("import-last-import-toast");
        // The next file's review, under the toast that stays.
        model->setImportFileSelection(next);
        flush();
        review = main.split()->importDetail()->review();
        ASSERT_TRUE(review);
        ASSERT_EQ(review->path(), next);
        EXPECT_EQ(review->sealButton()->text(), "Skip the rest and seal file");
        EXPECT_EQ(toastText(), said);
        EXPECT_EQ(controlsUnderToast(main), QStringList());
        shoot("import-last-import-toast-next");
        model->dismissToast();
    }

    // The next file changed since the scan: its import fails, and says so.
    plant(next, "nothing left\n");
    CandidateCard* changed = main.split()->importDetail()->review()->cards().first();
    changed->draft().setService("elsewhere");
    ASSERT_TRUE(changed->canImport()) << changed->draft().missing().join("; ").toStdString();
    QTest::mouseClick(changed->importButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast() && model->toast()->isError; }, patience));
    flush();
    EXPECT_EQ(toastText(), "the file changed since the scan. Scan again.");
    EXPECT_EQ(controlsUnderToast(main), QStringList());
    EXPECT_TRUE(main.grab().toImage().save(folder + "/import-error-toast.png"));
}

// The cards of one review read the ssh configuration once and ask ssh about
// each server once, and fill their forms as a draft of their own would.
TEST_F(ImportViews, ReviewAsksSshOncePerServer)
{
    // The review takes ssh from the search path: a wrapper there counts its runs.
    TempDir bin;
    const QString runs = bin.file("runs");
    plant(bin.file("ssh"), QStringLiteral("#!/bin/sh\necho run >> '%1'\nexec /usr/bin/ssh \"$@\"\n").arg(runs).toUtf8(),
          0700);
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + searchPath);
    const auto restore = qScopeGuard([&] {
        QThreadPool::globalInstance()->waitForDone();
        qputenv("PATH", searchPath);
    });

    // Two aliases of the configuration and a host outside it, in turn.
    const QString file = home.file("notes/servers.txt");
    const QStringList servers{"box", "web", "db.example.org"};
    ScanResult result;
    result.roots = {home.path()};
    result.startedAt = result.finishedAt = QDateTime::currentDateTimeUtc();
    result.filesScanned = 1;
    const QString masked = QString(8, QChar(0x2022)) + " 12 chars";
    for (int i = 0; i < 45; ++i)
        result.candidates << ScanCandidate(file, i * 3 + 1, 1, CandidateKind::password, masked,
                                           {{"host", servers[i % 3]}, {"key", "login password"}},
                                           "password: " + masked, QString());
    ScanStore(vault.paths(), Age(vault.environment())).save(result);
    startImport();
    showScreen();
    model->setImportFileSelection(file);
    flush();
    FileReviewView* review = detail->review();
    ASSERT_TRUE(review);
    const QList<CandidateCard*> cards = review->cards();
    ASSERT_EQ(cards.size(), 45);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(cards.begin(), cards.end(), [](CandidateCard* c) { return c->draft().resolved().has_value(); }); },
        patience));
    EXPECT_EQ(readFile(runs).count('\n'), servers.size());
    screenshot("import-review-servers");

    for (qsizetype i = 0; i < servers.size(); ++i) {
        EntryDraft alone;
        alone.loadSSHConfig(home.path());
        QSignalSpy finished(&alone, &EntryDraft::lookupFinished);
        alone.prefill(cards[i]->candidate());
        alone.setDescription(alone.factualDescription());
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, patience));
        ASSERT_TRUE(alone.resolved());
        for (qsizetype c = i; c < cards.size(); c += servers.size()) {
            const EntryDraft& shared = cards[c]->draft();
            SCOPED_TRACE(servers[i].toStdString());
            EXPECT_EQ(shared.resolved(), alone.resolved());
            EXPECT_EQ(shared.keyFile(), alone.keyFile());
            EXPECT_EQ(shared.fields(), alone.fields());
            EXPECT_EQ(shared.suggestedName(), alone.suggestedName());
            EXPECT_EQ(shared.sshConfig(), alone.sshConfig());
        }
    }
    EXPECT_EQ(cards[0]->draft().keyFile(), "~/.ssh/id_box");
    EXPECT_EQ(cards[0]->draft().nameInUse(), "hosts/box/password");
    // No two cards of the scan offer one name: the later ones of a server its name numbered.
    QSet<QString> names;
    for (CandidateCard* c : cards) names.insert(c->draft().nameInUse());
    EXPECT_EQ(names.size(), cards.size());
    EXPECT_EQ(cards[3]->draft().nameInUse(), "hosts/box/password-2");
    review->findChild<QScrollArea*>()->ensureWidgetVisible(cards[3]->importButton());
    screenshot("import-review-numbered-name");
    EXPECT_EQ(cards[44]->draft().nameInUse(), "hosts/db.example.org/password-15");
}

// A later scan finds the same line again: the card kept for it shows the
// value's new mask and lines, and keeps what the user typed.
TEST_F(ImportViews, ARescanShowsTheNewMaskOnTheSameCard)
{
    const QString file = home.file("notes/wifi.txt");
    plant(file, "router: office\nwifi password: Tr0ub4dor&3\n", 0644);
    const ScanScope notes{ScanScope::Kind::folder, home.file("notes")};
    startImport();
    showScreen();
    model->startScan(notes, false);
    awaitScan();
    FileReviewView* review = detail->review();
    ASSERT_TRUE(review);
    ASSERT_EQ(review->cards().size(), 1);
    CandidateCard* card = review->cards().first();
    const QString bullets(8, QChar(0x2022));
    EXPECT_EQ(textOf(card, "masked"), bullets + " 11 chars");
    card->draft().setDescription("office wifi");

    plant(file, "router: office\nwifi password: Tr0ub4dor&3xK9!zQw\n", 0644);
    model->startScan(notes, false);
    awaitScan();
    ASSERT_EQ(detail->review(), review);
    ASSERT_EQ(review->cards(), QList<CandidateCard*>{card});
    EXPECT_EQ(textOf(card, "masked"), bullets + " 18 chars");
    EXPECT_EQ(textOf(card, "context"), "router: office\nwifi password: " + bullets + " 18 chars\n");
    EXPECT_EQ(card->candidate().masked(), bullets + " 18 chars");
    EXPECT_EQ(card->draft().description(), "office wifi");
    screenshot("import-review-rescan");
}

// A card shows the lines around its finding as a person needs them to
// decide: commands, paths, hosts and words in the clear, and nothing of the
// secrets beside the finding that no rule took, nor of a web address's path.
TEST_F(ImportViews, ACardShowsItsLinesWithoutTheSecretsBesideIt)
{
    plant(home.file("notes/deploy.md"),
          "# Deploy notes for db-primary\n"
          "cd /srv/app && ./run.sh --env production\n"
          "mysql -h db01.example.com -u root -pHarbor-Quill-6612 -e 'show databases'\n"
          "password: Tr0ub4dor&3x\n"
          "webhook: https://hooks.slack.com/services/T0ABC1234/B0DEF5678/Xk7mQ2vR9tZpLw3N\n"
          "echo Zq8vLp3kWm7rTb2n | xxd -r -p # router dg(O(o#>W#f, wifi Delta&Velvet&12, see getElementById\n",
          0644);
    startImport();
    showScreen();
    model->startScan(ScanScope{ScanScope::Kind::folder, home.file("notes")}, false);
    awaitScan();
    FileReviewView* review = detail->review();
    ASSERT_TRUE(review);
    ASSERT_EQ(review->cards().size(), 1);
    CandidateCard* card = review->cards().first();
    screenshot("import-card-context");
    const auto m = [](int count) { return QString(8, QChar(0x2022)) + ' ' + QString::number(count) + " chars"; };
    EXPECT_EQ(textOf(card, "context"), "cd /srv/app && ./run.sh --env production\n"
                                       "mysql -h db01.example.com -u root -p\u2022\u2022\u2022 -e 'show databases'\n"
                                       "password: " + m(12) + "\n"
                                       "webhook: https://hooks.slack.com/services/" + m(9) + '/' + m(9) + '/' + m(16) + "\n"
                                       "echo " + m(16) + " | xxd -r -p # router " + m(11) + ", wifi " + m(15) + ", see getElementById");
    EXPECT_EQ(card->candidate().labels().value("url"), "https://hooks.slack.com");
}
