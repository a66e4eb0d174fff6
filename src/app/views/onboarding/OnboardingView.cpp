/*
 * Shows a first-run setup card whose content is rebuilt from an OnboardingFlow object. The
 * constructor builds every screen, row and footer button once, then connects each of the flow's
 * change signals to scheduleSync. That call folds a burst of changes into one deferred sync. sync
 * reads the flow's step and state, makes one of eight screens visible, fills in texts and check
 * marks, and shows the buttons that belong to that step; it then measures the card's height and
 * places the card vertically. User input goes the other way: fields and buttons call setters or
 * actions on the flow, and the flow's signals bring each change back through sync. In dry-run mode
 * the first show also sizes the enclosing window to the card, and once fitted, later syncs refit
 * it.
 */
#include "OnboardingView.h"

#include "OnboardingTexts.h"
#include "StepDots.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "app/BackupTexts.h"
#include "app/views/CheckRow.h"
#include "app/views/Controls.h"
#include "app/views/CopiedNote.h"
#include "app/views/InfoRow.h"
#include "app/views/SecretText.h"
#include "app/views/SecretTextEdit.h"
#include "app/views/TintedLabel.h"
#include "app/views/WrappingLabel.h"
#include "app/views/entry/FormRow.h"
#include "core/backup/Restorer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

namespace T = OnboardingTexts;
using Step = OnboardingFlow::Step;

namespace {

// The card: 560 px wide, 12 px corners, the panel colour with a 1 px border.
class Card : public QWidget {
public:
    // The fixed width is what sync measures the card's height against, through
    // heightForWidth(card_->width()).
    explicit Card(QWidget* parent) : QWidget(parent) { setFixedWidth(560); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::color(theme::Color::border, this), 1));
        p.setBrush(theme::color(theme::Color::panel, this));
        // Insetting by half a pixel puts the antialiased 1 px border on pixel centres, so it draws
        // as one crisp line entirely inside rect().
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The app's mark: a white lock on a 26 px accent square.
class AppMark : public QWidget {
public:
    explicit AppMark(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::Color::accent, this));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        // The lock is rendered at the device pixel ratio so it stays sharp on dense screens; the
        // 14 px target at (6, 6) centres it in the 26 px square, since (26 - 14) / 2 = 6.
        const qreal ratio = devicePixelRatioF();
        const QPixmap lock = theme::symbol(QStringLiteral("lock.fill"), Qt::white, 14, ratio);
        p.drawPixmap(QRectF(6, 6, 14, 14), lock, QRectF(lock.rect()));
    }
};

// Installs a zero-margin vertical layout on w, so each screen's content lines up with the card's
// own 28 px padding.
QVBoxLayout* column(QWidget* w, int spacing)
{
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

// A panel holding rows separated by thin rules; 1 px inside its border.
QVBoxLayout* panelColumn(Panel* panel)
{
    auto* c = new QVBoxLayout(panel);
    c->setContentsMargins(1, 1, 1, 1);
    c->setSpacing(0);
    return c;
}

TintedLabel* note(const QString& text, QWidget* parent)
{
    return new TintedLabel(text, theme::Font::secondary, theme::Color::textTertiary, true, parent);
}

// A one-line label cut in the middle to the width it has.
class ElidedLabel : public TintedLabel {
public:
    // Ignoring the horizontal size hint lets the layout give the label any width instead of its
    // text's width, so a long path never widens the fixed-width card.
    ElidedLabel(theme::Color color, QWidget* parent) : TintedLabel({}, theme::Font::mono, color, false, parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    // The label only shows the elided form, so fullText() is the way to read the real value back;
    // the tooltip carries it for the user.
    void setFullText(const QString& text)
    {
        full_ = text;
        setToolTip(plainToolTip(text));
        elide();
    }
    const QString& fullText() const { return full_; }

protected:
    // The available width changes on each resize, so the text is cut again from the stored full
    // string.
    void resizeEvent(QResizeEvent* event) override
    {
        TintedLabel::resizeEvent(event);
        elide();
    }

private:
    // Middle elision keeps both the start and the end of a path; the 40 px floor applies while
    // width() is still 0 before the first layout, so the text is cut to 40 px rather than to
    // nothing.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(40, width()))); }
    QString full_;
};

// QLineEdit::setText moves the cursor to the end and emits textChanged, which is wired back to the
// flow's setter; skipping equal text keeps the cursor where the user is typing and stops the
// setter-signal-sync round trip from repeating.
void setField(QLineEdit* field, const QString& text)
{
    if (field->text() != text) field->setText(text);
}

}  // namespace

OnboardingView::OnboardingView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setAccessibleName(QStringLiteral("onboarding"));
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    OnboardingFlow::Options options;
    // Arguments, environment and mirror destination are copied now, while languages and clipboard
    // seconds are lambdas so the flow reads the model's current values each time; they capture the
    // model by reference, so the model must outlive the flow.
    options.arguments = model.arguments();
    options.environment = model.childEnvironment();
    options.languages = [&model] { return model.preferredLanguages(); };
    options.clipboardSeconds = [&model] { return model.clipboardSeconds(); };
    options.mirrorDestination = AppSettings().mirrorDestination();
    // The flow is parented to this view and is destroyed with it.
    flow_ = new OnboardingFlow(model.paths(), std::move(options), this);
    flow_->setPanelParent(this);
    // Every widget pointer that sync dereferences is created here, so build must run before the
    // signals are connected and before the first sync.
    build();
    // Each signal goes to scheduleSync rather than sync, so one action that changes several
    // properties costs a single sync.
    for (auto signal :
         {&OnboardingFlow::stepChanged, &OnboardingFlow::busyChanged, &OnboardingFlow::errorChanged,
          &OnboardingFlow::keysDoneChanged, &OnboardingFlow::passphraseChanged, &OnboardingFlow::passphraseRepeatChanged,
          &OnboardingFlow::backupSavedToChanged, &OnboardingFlow::storeDoneChanged,
          &OnboardingFlow::touchIDConfirmedChanged, &OnboardingFlow::generatedPassphraseChanged,
          &OnboardingFlow::ownPassphraseChanged, &OnboardingFlow::restoreFolderChanged,
          &OnboardingFlow::keychainRecipientChanged, &OnboardingFlow::keychainSavedChanged,
          &OnboardingFlow::keychainErrorChanged, &OnboardingFlow::restoreKeyFileChanged,
          &OnboardingFlow::restorePassphraseChanged, &OnboardingFlow::restoreProgressChanged,
          &OnboardingFlow::restoreReportChanged, &OnboardingFlow::restoreAsTrustedChanged,
          &OnboardingFlow::shareTextChanged, &OnboardingFlow::unfinishedRestoreChanged})
        connect(flow_, signal, this, &OnboardingView::scheduleSync);
    // Run directly, not scheduled, so the view holds the right screen before it is first shown.
    sync();
}

void OnboardingView::build()
{
    // The space above the card is set by placeCard; its height follows its content.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    // A fixed-height spacer whose height placeCard sets; the stretch added below the card takes
    // the rest, so only this spacer decides the card's top.
    cardTop_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    outer->addSpacerItem(cardTop_);
    card_ = new Card(this);
    card_->setObjectName("onboardingCard");
    outer->addWidget(card_, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    auto* parts = new QVBoxLayout(card_);
    parts->setContentsMargins(28, 28, 28, 28);
    parts->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new AppMark(card_));
    header->addWidget(new TintedLabel(T::productName, theme::Font::title, theme::Color::textPrimary, false, card_));
    badge_ = new KindBadge(T::dryRunBadge, card_);
    // Read once at build time; sync never changes the badge.
    badge_->setVisible(model_.isDryRun());
    header->addWidget(badge_);
    header->addStretch(1);
    dots_ = new StepDots(flow_->step(), card_);
    header->addWidget(dots_);
    parts->addLayout(header);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    title_ = new TintedLabel({}, theme::Font::title, theme::Color::textPrimary, true, card_);
    QFont titleFont = theme::font(theme::Font::title);
    // The step heading uses the title font enlarged to 20 px.
    titleFont.setPixelSize(20);
    title_->setFont(titleFont);
    explanation_ = new TintedLabel({}, theme::Font::body, theme::Color::textSecondary, true, card_);
    heading->addWidget(title_);
    heading->addWidget(explanation_);
    parts->addLayout(heading);

    // All eight screens share one spot in the card; sync hides all but one, and hidden widgets
    // take no space in the layout.
    for (QWidget* screen : {buildWelcome(), buildKeys(), buildBackupSaved(), buildBackupOwn(), buildBackupGenerated(),
                            buildFinish(), buildRestoreReport(), buildRestoreForm()})
        parts->addWidget(screen);

    rehearsalKeyNote_ = note(T::rehearsalKeyNote, card_);
    QSizePolicy fits(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // heightForWidth lets this wrapped note's height count when sync asks the card's layout for
    // its height at the fixed width.
    fits.setHeightForWidth(true);
    rehearsalKeyNote_->setSizePolicy(fits);
    parts->addWidget(rehearsalKeyNote_);

    error_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, card_);
    // Selectable so the user can copy an error's text.
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    parts->addWidget(error_);

    auto* footer = new QHBoxLayout;
    spinner_ = busyIndicator(card_);
    footer->addWidget(spinner_);
    footer->addStretch(1);
    // Adding order is the footer's left-to-right order; for each step's visible set the prominent
    // button comes last, e.g. restoreAVault then start on the welcome screen. Auto-default is off
    // on every button because Return is handled in keyPressEvent through defaultButton().
    auto add = [&](FlatButton*& b, const QString& title, bool prominent, auto action) {
        b = new FlatButton(title, prominent, card_);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        footer->addWidget(b);
    };
    add(removeLeftover_, T::removeLeftover, false, [this] { flow_->discardUnfinishedRestore(); });
    add(restoreAgain_, T::restoreAgain, true, [this] { flow_->restartRestore(); });
    add(restoreAVault_, T::restoreAVault, false, [this] { flow_->setStep(Step::restore); });
    add(back_, T::back, false, [this] { flow_->setStep(Step::welcome); });
    add(start_, T::start, true, [this] { flow_->next(); });
    add(createKeys_, T::createKeys, true, [this] { flow_->createKeys(); });
    add(continue_, T::continueTitle, true, [this] { flow_->next(); });
    // The title is chosen once, from the flow's dry-run state at build time.
    add(saveBackup_, flow_->isDryRun() ? T::saveRehearsalKey : T::saveBackupFile, true, [this] { flow_->saveBackup(); });
    add(retryStore_, T::tryAgain, true, [this] { flow_->createStore(); });
    add(confirm_, T::confirmKey, true, [this] { flow_->confirmTouchID(); });
    // The trusted mode is read at click time, not at build time.
    add(restore_, T::restore, true, [this] { flow_->restore(std::nullopt, flow_->restoreAsTrusted()); });
    add(openVemra_, T::openVemra, true, [this] { handOver(); });
    parts->addLayout(footer);
}

QWidget* OnboardingView::buildWelcome()
{
    welcome_ = new QWidget(card_);
    auto* c = column(welcome_, 10);
    c->addWidget(new InfoRow(QStringLiteral("checkmark.shield"), T::welcomeConfirm, welcome_));
    c->addWidget(new InfoRow(QStringLiteral("externaldrive"), T::welcomeBackup, welcome_));
    c->addWidget(new InfoRow(QStringLiteral("terminal"), T::welcomeTerminal, welcome_));

    // Shown by sync only while the flow reports an unfinished restore; its rows then replace the
    // usual welcome buttons.
    leftover_ = new Panel(welcome_);
    auto* rows = new QVBoxLayout(leftover_);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(4);
    rows->addWidget(new TintedLabel(T::unfinishedRestore, theme::Font::bodyMedium, theme::Color::danger, true, leftover_));
    leftoverText_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, true, leftover_);
    rows->addWidget(leftoverText_);
    // One line: a long path is cut, not wrapped at any character.
    leftoverFrom_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, false, leftover_);
    // Ignoring the horizontal hint keeps a long path from widening the card; sync puts the full
    // text into a tooltip.
    leftoverFrom_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rows->addWidget(leftoverFrom_);
    c->addSpacing(6);
    c->addWidget(leftover_);
    return welcome_;
}

QWidget* OnboardingView::buildKeys()
{
    keys_ = new QWidget(card_);
    auto* c = column(keys_, 8);
    // Both rows start unchecked; sync checks them together from keysDone.
    secretKeyRow_ = new CheckRow(false, T::secretKeyRow, keys_);
    metadataKeyRow_ = new CheckRow(false, T::metadataKeyRow, keys_);
    c->addWidget(secretKeyRow_);
    c->addWidget(metadataKeyRow_);
    return keys_;
}

QWidget* OnboardingView::buildBackupSaved()
{
    backupSaved_ = new QWidget(card_);
    auto* c = column(backupSaved_, 10);
    // The saved row starts checked with no text; sync fills in the path once a backup has been
    // saved, and sets the keyring row's text and check state.
    savedRow_ = new CheckRow(true, {}, backupSaved_);
    keyringRow_ = new CheckRow(false, {}, backupSaved_);
    c->addWidget(savedRow_);
    c->addWidget(keyringRow_);
    moveItOff_ = note(T::moveItOff, backupSaved_);
    c->addWidget(moveItOff_);
    return backupSaved_;
}

QWidget* OnboardingView::buildBackupOwn()
{
    backupOwn_ = new QWidget(card_);
    auto* c = column(backupOwn_, 10);
    auto* panel = new Panel(backupOwn_);
    auto* rows = panelColumn(panel);
    auto* first = new FormRow(T::passphraseLabel, panel);
    passphrase_ = secureField(T::atLeast12, first);
    first->add(passphrase_, 1);
    rows->addWidget(first);
    rows->addWidget(line(Qt::Horizontal, panel));
    auto* second = new FormRow(T::repeat, panel);
    passphraseRepeat_ = secureField({}, second);
    second->add(passphraseRepeat_, 1);
    rows->addWidget(second);
    c->addWidget(panel);
    passphraseProblem_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, backupOwn_);
    c->addWidget(passphraseProblem_);
    auto* useGenerated = linkButton(T::useGenerated, backupOwn_);
    connect(useGenerated, &QPushButton::clicked, this, [this] { flow_->setOwnPassphrase(false); });
    c->addWidget(useGenerated, 0, Qt::AlignLeft);
    // Typing drives the flow's setters; sync writes the values back through setField, which skips
    // equal text, so the loop settles after one round.
    connect(passphrase_, &QLineEdit::textChanged, flow_, &OnboardingFlow::setPassphrase);
    connect(passphraseRepeat_, &QLineEdit::textChanged, flow_, &OnboardingFlow::setPassphraseRepeat);
    return backupOwn_;
}

QWidget* OnboardingView::buildBackupGenerated()
{
    backupGenerated_ = new QWidget(card_);
    auto* c = column(backupGenerated_, 10);
    auto* panel = new Panel(backupGenerated_);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    generated_ = new SecretText(theme::Font::mono, theme::Color::textPrimary, panel);
    row->addWidget(generated_, 1);
    auto* another = new IconButton(QStringLiteral("arrow.clockwise"), T::anotherOne, theme::Color::textSecondary, panel);
    another->setAutoDefault(false);
    connect(another, &QPushButton::clicked, this,
            [this] { flow_->setGeneratedPassphrase(Bootstrap::generatePassphrase(6)); });
    row->addWidget(another);
    auto* copy = new FlatButton(T::copy, false, panel);
    copy->setAutoDefault(false);
    row->addWidget(copy);
    c->addWidget(panel);
    copiedNote_ = new CopiedNote(model_.scheduler(), backupGenerated_);
    c->addWidget(copiedNote_);
    // The copy button and the secret text's own copy request share this handler; the copied note
    // starts only when the flow reports that the copy succeeded, timed with the clipboard seconds
    // read at that moment.
    const auto copied = [this] {
        if (flow_->copyGeneratedPassphrase()) copiedNote_->start(model_.clipboardSeconds());
    };
    connect(copy, &QPushButton::clicked, this, copied);
    connect(generated_, &SecretText::copyRequested, this, copied);
    c->addWidget(note(T::sixWords, backupGenerated_));
    auto* typeOwn = linkButton(T::typeOwn, backupGenerated_);
    connect(typeOwn, &QPushButton::clicked, this, [this] { flow_->setOwnPassphrase(true); });
    c->addWidget(typeOwn, 0, Qt::AlignLeft);
    return backupGenerated_;
}

QWidget* OnboardingView::buildFinish()
{
    finish_ = new QWidget(card_);
    auto* c = column(finish_, 8);
    storeRow_ = new CheckRow(false, {}, finish_);
    // sync ties this row and the store row to the same storeDone flag.
    silentRow_ = new CheckRow(false, T::silentChecked, finish_);
    confirmedRow_ = new CheckRow(false, T::confirmedChecked, finish_);
    for (CheckRow* row : {storeRow_, silentRow_, confirmedRow_}) c->addWidget(row);
    return finish_;
}

QWidget* OnboardingView::buildRestoreReport()
{
    restoreReport_ = new QWidget(card_);
    auto* c = column(restoreReport_, 8);
    entriesRow_ = new CheckRow(true, {}, restoreReport_);
    sealedRow_ = new CheckRow(true, {}, restoreReport_);
    rulesRow_ = new CheckRow(true, {}, restoreReport_);
    notRestoredRow_ = new CheckRow(false, T::notRestored, restoreReport_);
    // Notes under a row, lined up with its text.
    const auto note = [this](const QString& text) {
        auto* label = new WrappingLabel(theme::Font::secondary, "secondary", restoreReport_);
        label->setContentsMargins(26, 0, 0, 0);
        label->setText(text);
        return label;
    };
    rulesNote_ = note(T::agentRulesRefusedNote);
    notRestoredPaths_ = note({});
    // The element type is spelled out because the list mixes CheckRow* and WrappingLabel*, which a
    // plain braced list cannot deduce to one type.
    for (QWidget* row : std::initializer_list<QWidget*>{entriesRow_, sealedRow_, rulesRow_, rulesNote_, notRestoredRow_,
                                                       notRestoredPaths_})
        c->addWidget(row);
    return restoreReport_;
}

QWidget* OnboardingView::buildRestoreForm()
{
    // The form's parts stand as far apart as the card's own.
    restoreForm_ = new QWidget(card_);
    auto* c = column(restoreForm_, 22);

    keyringRestore_ = new QWidget(restoreForm_);
    auto* keyringRow = new QHBoxLayout(keyringRestore_);
    keyringRow->setContentsMargins(0, 0, 0, 0);
    keyringRow->setSpacing(10);
    auto* symbol = new QLabel(keyringRestore_);
    // The symbol is rendered once, at the pixel ratio this view has at build time.
    symbol->setPixmap(theme::symbol(QStringLiteral("key.horizontal"), theme::color(theme::Color::accent, false), 14,
                                    devicePixelRatioF()));
    keyringRow->addWidget(symbol);
    keyringRow->addWidget(new TintedLabel(T::keyringRow, theme::Font::body, theme::Color::textPrimary, true, keyringRestore_), 1);
    keyringRestoreButton_ = new FlatButton(T::restoreFromKeyring, true, keyringRestore_);
    keyringRestoreButton_->setAutoDefault(false);
    connect(keyringRestoreButton_, &QPushButton::clicked, flow_, &OnboardingFlow::restoreWithKeychain);
    keyringRow->addWidget(keyringRestoreButton_);
    c->addWidget(keyringRestore_);

    auto* panel = new Panel(restoreForm_);
    auto* rows = panelColumn(panel);
    auto* folderRow = new FormRow(T::vaultCopy, panel);
    // Stored through a base pointer; sync casts it back to ElidedLabel, which holds because it is
    // always built as one here. keyFile_ follows the same rule.
    auto* folder = new ElidedLabel(theme::Color::textPrimary, folderRow);
    folder_ = folder;
    folderRow->add(folder_, 1);
    auto* chooseFolder = new FlatButton(T::choose, false, folderRow);
    chooseFolder->setAutoDefault(false);
    connect(chooseFolder, &QPushButton::clicked, flow_, &OnboardingFlow::chooseRestoreFolder);
    folderRow->add(chooseFolder);
    rows->addWidget(folderRow);
    rows->addWidget(line(Qt::Horizontal, panel));

    trustedBox_ = new QWidget(panel);
    auto* trusted = new QVBoxLayout(trustedBox_);
    trusted->setContentsMargins(12, 8, 12, 8);
    trusted->setSpacing(6);
    auto* words = new SecretTextEdit(trustedBox_);
    words_ = words;
    words_->setObjectName("plainEditor");
    // A box of its own, so an empty one still reads as the place to type.
    words_->setProperty("boxed", true);
    words_->setPlaceholderText(T::wordsPlaceholder);
    words_->setFont(theme::font(theme::Font::mono));
    words_->setFrameShape(QFrame::NoFrame);
    words_->setMinimumHeight(96);
    words_->setMaximumHeight(140);
    // Tab moves focus out of the box instead of inserting a tab character.
    words_->setTabChangesFocus(true);
    // Every edit sends the whole text to the flow; sync calls setPlainText only when the texts
    // differ, since that call would reset the cursor while the user types.
    connect(words_, &QPlainTextEdit::textChanged, this, [this] { flow_->setShareText(words_->toPlainText()); });
    connect(words, &SecretTextEdit::copyRequested, &model_, &AppModel::copyTyped);
    trusted->addWidget(words_);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    shareStatus_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, true, trustedBox_);
    // Two lines whatever it says, so the box and its card stay put while the words come in.
    shareStatus_->setFixedHeight(2 * QFontMetrics(shareStatus_->font()).lineSpacing());
    shareStatus_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusRow->addWidget(shareStatus_, 1);
    auto* photo = new FlatButton(T::addPhoto, false, trustedBox_);
    photo->setAutoDefault(false);
    connect(photo, &QPushButton::clicked, flow_, &OnboardingFlow::addSharesFromPhoto);
    statusRow->addWidget(photo);
    trusted->addLayout(statusRow);
    rows->addWidget(trustedBox_);

    // The key-file box and the trusted box are alternatives: sync shows exactly one of them,
    // chosen by restoreAsTrusted.
    keyFileBox_ = new QWidget(panel);
    auto* keyRows = column(keyFileBox_, 0);
    auto* keyRow = new FormRow(T::backupKey, keyFileBox_);
    keyFile_ = new ElidedLabel(theme::Color::textPrimary, keyRow);
    keyRow->add(keyFile_, 1);
    auto* chooseKey = new FlatButton(T::choose, false, keyRow);
    chooseKey->setAutoDefault(false);
    connect(chooseKey, &QPushButton::clicked, flow_, &OnboardingFlow::chooseRestoreKey);
    keyRow->add(chooseKey);
    keyRows->addWidget(keyRow);
    keyRows->addWidget(line(Qt::Horizontal, keyFileBox_));
    auto* passRow = new FormRow(T::passphraseLabel, keyFileBox_);
    restorePassphrase_ = secureField(T::restorePassphrasePlaceholder, passRow);
    passRow->add(restorePassphrase_, 1);
    keyRows->addWidget(passRow);
    connect(restorePassphrase_, &QLineEdit::textChanged, flow_, &OnboardingFlow::setRestorePassphrase);
    rows->addWidget(keyFileBox_);
    c->addWidget(panel);

    modeLink_ = linkButton({}, restoreForm_);
    // Switching between trusted and key-file restore also clears the flow's error, so an error
    // from one mode is not left showing in the other.
    connect(modeLink_, &QPushButton::clicked, this, [this] {
        flow_->setRestoreAsTrusted(!flow_->restoreAsTrusted());
        flow_->setError(std::nullopt);
    });
    c->addWidget(modeLink_, 0, Qt::AlignLeft);
    folderWarning_ = new TintedLabel(T::noVaultCopy, theme::Font::secondary, theme::Color::danger, true, restoreForm_);
    c->addWidget(folderWarning_);
    progress_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, false, restoreForm_);
    c->addWidget(progress_);
    return restoreForm_;
}

void OnboardingView::scheduleSync()
{
    // Coalesces calls: the first one schedules a zero-delay timer and later ones return early.
    // Example: three signals from one action give one timer and one sync.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // pending_ is checked again because a direct sync, from keyPressEvent or showEvent, may
        // have already run and cleared it; the queued call then does nothing.
        if (pending_) sync();
    });
}

void OnboardingView::sync()
{
    // Cleared first, so a deferred call that is already queued becomes a no-op.
    pending_ = false;
    const OnboardingFlow& f = *flow_;
    const Step step = f.step();
    const bool busy = f.busy();

    // The dots mark the numbered setup path; they are hidden on the restore branch.
    dots_->setVisible(step != Step::restore);
    dots_->setCurrent(step);
    // One heading pair per step, indexed by int(step), so the array's order must match Step's
    // numeric values; the restore pair depends on the trusted mode.
    const std::pair<QString, QString> headings[] = {{T::welcomeTitle, T::welcomeText},
                                                    {T::keysTitle, T::keysText},
                                                    {T::backupTitle, T::backupText},
                                                    {T::finishTitle, T::finishText},
                                                    f.restoreAsTrusted() ? std::pair(T::trustedTitle, T::trustedText)
                                                                         : std::pair(T::restoreTitle, T::restoreText)};
    title_->setText(headings[int(step)].first);
    explanation_->setText(headings[int(step)].second);

    // Exactly one screen shows.
    const bool saved = f.backupSavedTo().has_value();
    const bool report = f.restoreReport().has_value();
    welcome_->setVisible(step == Step::welcome);
    keys_->setVisible(step == Step::keys);
    backupSaved_->setVisible(step == Step::backup && saved);
    backupOwn_->setVisible(step == Step::backup && !saved && f.ownPassphrase());
    backupGenerated_->setVisible(step == Step::backup && !saved && !f.ownPassphrase());
    finish_->setVisible(step == Step::finish);
    restoreReport_->setVisible(step == Step::restore && report);
    restoreForm_->setVisible(step == Step::restore && !report);

    secretKeyRow_->setDone(f.keysDone());
    metadataKeyRow_->setDone(f.keysDone());

    // Filled only when a path exists, because backupSavedTo is dereferenced.
    if (saved)
        savedRow_->setText((f.isDryRun() ? T::rehearsalKeySavedTo : T::backupSavedTo)
                               .arg(formatters::abbreviatingHome(*f.backupSavedTo())));
    moveItOff_->setVisible(!f.isDryRun());
    rehearsalKeyNote_->setVisible(step == Step::backup && f.isDryRun());
    // Priority for the keyring row: saved first, then the keychain error, then the dry-run hint
    // when a keyring is available; with none of these the row is hidden.
    std::optional<std::pair<bool, QString>> keyring;
    if (f.keychainSaved()) keyring = {true, T::inKeyring};
    else if (f.keychainError()) keyring = {false, T::notInKeyring.arg(*f.keychainError())};
    else if (f.isDryRun() && f.keyringAvailable()) keyring = {false, T::realSetupKeyring};
    keyringRow_->setVisible(keyring.has_value());
    if (keyring) {
        keyringRow_->setDone(keyring->first);
        keyringRow_->setText(keyring->second);
    }
    // These write-backs skip equal text, so they never disturb a field the user is editing.
    setField(passphrase_, f.passphrase());
    setField(passphraseRepeat_, f.passphraseRepeat());
    const std::optional<QString> problem = f.passphraseProblem();
    passphraseProblem_->setVisible(problem.has_value());
    passphraseProblem_->setText(problem.value_or(QString()));
    if (generated_->text() != f.generatedPassphrase()) generated_->setText(f.generatedPassphrase());

    storeRow_->setText(T::storeCreatedAt.arg(formatters::abbreviatingHome(f.bootstrap().paths().store())));
    storeRow_->setDone(f.storeDone());
    silentRow_->setDone(f.storeDone());
    confirmedRow_->setDone(f.touchIDConfirmed());

    // The report rows dereference restoreReport, so they are only filled when a report exists;
    // otherwise their screen is hidden anyway.
    if (report) {
        entriesRow_->setText(T::entriesRestored.arg(BackupTexts::entries(f.restoreReport()->entries)));
        sealedRow_->setText(T::sealedRestored(f.restoreReport()->quarantined));
        using Rules = RestoreReport::Rules;
        const Rules rules = f.restoreReport()->agentRules;
        rulesRow_->setDone(rules == Rules::restored);
        rulesRow_->setText(rules == Rules::restored ? T::agentRulesRestored
                           : rules == Rules::refused ? T::agentRulesRefused
                                                     : T::noAgentRules);
        rulesNote_->setVisible(rules == Rules::refused);
        const QStringList& left = f.restoreReport()->notRestored;
        notRestoredRow_->setVisible(!left.isEmpty());
        notRestoredPaths_->setVisible(!left.isEmpty());
        notRestoredPaths_->setText(left.join(QStringLiteral(", ")));
    }
    const std::optional<Restorer::Unfinished>& leftover = f.unfinishedRestore();
    leftover_->setVisible(leftover.has_value());
    // With no leftover the no-keys text is still set, but the panel is hidden.
    leftoverText_->setText(leftover && leftover->newKeys ? T::unfinishedRestoreText : T::unfinishedRestoreNoKeysText);
    leftoverFrom_->setVisible(leftover && leftover->backup);
    if (leftover && leftover->backup) {
        leftoverFrom_->setText(T::unfinishedRestoreFrom.arg(formatters::abbreviatingHome(*leftover->backup)));
        // The one-line label may be cut, so the tooltip holds the full text.
        leftoverFrom_->setToolTip(plainToolTip(leftoverFrom_->text()));
    }
    const bool trusted = f.restoreAsTrusted();
    // The keyring restore row appears only in key-file mode and only when the flow knows a
    // keychain recipient.
    keyringRestore_->setVisible(!trusted && f.keychainRecipient().has_value());
    keyringRestoreButton_->setEnabled(!busy);
    static_cast<ElidedLabel*>(folder_)->setFullText(
        f.restoreFolder() ? formatters::abbreviatingHome(*f.restoreFolder()) : T::chooseTheFolder);
    folder_->setColor(f.restoreFolder() ? theme::Color::textPrimary : theme::Color::textTertiary);
    trustedBox_->setVisible(trusted);
    keyFileBox_->setVisible(!trusted);
    if (words_->toPlainText() != f.shareText()) words_->setPlainText(f.shareText());
    const OnboardingFlow::ShareStatus status = f.shareStatus();
    shareStatus_->setText(status.text);
    shareStatus_->setColor(status.complete ? theme::Color::success : theme::Color::textSecondary);
    static_cast<ElidedLabel*>(keyFile_)->setFullText(f.restoreKeyFile() ? QFileInfo(*f.restoreKeyFile()).fileName()
                                                                         : T::chooseTheKeyFile);
    keyFile_->setColor(f.restoreKeyFile() ? theme::Color::textPrimary : theme::Color::textTertiary);
    setField(restorePassphrase_, f.restorePassphrase());
    modeLink_->setText(trusted ? T::withKeyFile : T::asTrusted);
    // The warning shows only once a folder is chosen and Restorer does not recognise it as a
    // backup.
    folderWarning_->setVisible(f.restoreFolder() && !Restorer::looksLikeBackup(*f.restoreFolder()));
    const bool showProgress = busy && f.restoreProgress().has_value();
    progress_->setVisible(showProgress);
    // The two progress numbers are formatted into the re-encrypting text, first value then second;
    // the label shows only while busy.
    if (showProgress) progress_->setText(T::reencrypting.arg(f.restoreProgress()->first).arg(f.restoreProgress()->second));

    error_->setVisible(f.error().has_value());
    error_->setText(f.error().value_or(QString()));
    spinner_->setVisible(busy);

    // The buttons of the step, the prominent one last.
    const bool retry = step == Step::finish && !f.storeDone() && !busy && f.error().has_value();
    // Beside an unfinished restore only its two ways on are offered.
    const bool welcomeLeftover = step == Step::welcome && leftover;
    removeLeftover_->setVisible(welcomeLeftover);
    removeLeftover_->setEnabled(!busy);
    restoreAgain_->setVisible(welcomeLeftover);
    restoreAgain_->setEnabled(!busy);
    restoreAVault_->setVisible(step == Step::welcome && !leftover);
    start_->setVisible(step == Step::welcome && !leftover);
    createKeys_->setVisible(step == Step::keys && !f.keysDone());
    createKeys_->setEnabled(!busy);
    continue_->setVisible((step == Step::keys && f.keysDone()) || (step == Step::backup && saved));
    saveBackup_->setVisible(step == Step::backup && !saved);
    saveBackup_->setEnabled(f.passphraseReady() && !busy);
    retryStore_->setVisible(retry);
    confirm_->setVisible(step == Step::finish && !f.touchIDConfirmed() && !retry);
    confirm_->setEnabled(f.storeDone() && !busy);
    back_->setVisible(step == Step::restore && !report);
    back_->setEnabled(!busy);
    restore_->setVisible(step == Step::restore && !report);
    restore_->setEnabled(f.restoreReady() && !busy);
    openVemra_->setVisible((step == Step::finish && f.touchIDConfirmed()) || (step == Step::restore && report));

    // The card is as tall as its wrapped texts need at its fixed width. What
    // changed above has asked its layouts to measure again; they do so now,
    // before the card is measured, not on the next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    card_->layout()->invalidate();
    card_->layout()->activate();
    card_->setFixedHeight(card_->layout()->heightForWidth(card_->width()));
    // Encodes the visible screen as a number: the step times 8, plus the bits 1, 2 and 4, plus 64
    // for trusted mode. The step part peaks at 39 for steps 0 to 4, so 64 never collides. Example:
    // int(step) 2 with own passphrase and nothing saved gives 16 + 2 = 18.
    const int screen = int(step) * 8 + (saved ? 1 : 0) + (f.ownPassphrase() ? 2 : 0) + (report ? 4 : 0) +
                       (f.restoreAsTrusted() ? 64 : 0);
    // Recentre only when the screen changed; a change of text alone keeps the card's top so it
    // does not jump.
    placeCard(screen != screen_);
    screen_ = screen;
    // Once the window has been fitted, every sync refits it to the card's new height.
    if (fitted_) fitWindow();
}

void OnboardingView::placeCard(bool recentre)
{
    const QMargins margins = layout()->contentsMargins();
    // The free height left for the card, clamped at zero. Example: view 700 px tall, margins 24 +
    // 24, card 500 px, so room is 152.
    const int room = std::max(0, height() - margins.top() - margins.bottom() - card_->height());
    // Recentring takes half the room (76 in the example); otherwise the current top is kept,
    // shrunk to the room if the card grew.
    const int top = std::min(recentre ? room / 2 : cardTop_->sizeHint().height(), room);
    // Returning when nothing changed avoids invalidating the layout, which would otherwise lay the
    // view out again after every call from resizeEvent.
    if (top == cardTop_->sizeHint().height()) return;
    cardTop_->changeSize(0, top, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout()->invalidate();
}

QSize OnboardingView::sizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    // The card plus the layout margins, with two extra text lines of height.
    return {card_->width() + m.left() + m.right(), card_->height() + m.top() + m.bottom() + 2 * fontMetrics().lineSpacing()};
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The card's height is measured again with the fonts it is shown with.
    sync();
    // The window fitting is scheduled once, and only in dry-run mode; sizing_ blocks later shows
    // from scheduling it again.
    if (sizing_ || !model_.isDryRun()) return;
    sizing_ = true;
    // After the window's layout has placed this view, so what lies around it is known.
    QTimer::singleShot(0, this, &OnboardingView::fitWindow);
}

void OnboardingView::fitWindow()
{
    QWidget* w = window();
    // The window's own minimum height is remembered at the first fit, because the line below
    // overwrites it on every call.
    if (!fitted_) mainMinimumHeight_ = w->minimumHeight();
    // The window's size minus this view's size plus this view's hint gives the size the window
    // needs to show the card.
    const QSize natural = w->size() - size() + sizeHint();
    // The minimum width follows the card; the minimum height never exceeds the window's original
    // minimum.
    w->setMinimumSize(natural.width(), std::min(natural.height(), mainMinimumHeight_));
    // A window the user made larger stays so, as long as the card fits.
    const bool following = !fitted_ || w->size() == *fitted_;
    if (following) fitted_ = natural;
    w->resize(following ? natural : w->size().expandedTo(natural));
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every resize recentres the card in the new height.
    placeCard(true);
}

QPushButton* OnboardingView::defaultButton() const
{
    // Only the prominent buttons are candidates, checked in this order; visibility is tested
    // against the card, so it reflects sync's choices even before the window is shown.
    for (QPushButton* b : {start_, restoreAgain_, createKeys_, continue_, saveBackup_, retryStore_, confirm_, restore_, openVemra_})
        if (b->isVisibleTo(card_)) return b;
    return nullptr;
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // Return or keypad Enter with no modifier other than the keypad flag.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A pending sync runs first, so the button chosen matches the flow's latest state.
        if (pending_) sync();
        // A disabled or missing default button still consumes the key, and nothing is clicked.
        if (QPushButton* b = defaultButton(); b && b->isEnabled()) b->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OnboardingView::focusNextPrevChild(bool next)
{
    // Tries focus in layout order first and falls back to Qt's usual focus chain.
    return moveFocusInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void OnboardingView::handOver()
{
    // Only the finish step checks for a hand-over problem; if there is one it is shown as the
    // error and nothing else happens.
    if (flow_->step() == Step::finish)
        if (const std::optional<QString> problem = flow_->handOverProblem()) {
            flow_->setError(problem);
            return;
        }
    // After connecting, the absence of a service means setup cannot end; the model's state message
    // becomes the error shown on this card.
    model_.connect();
    if (!model_.service()) {
        // The model stays in setup with the reason; so does this window.
        flow_->setError(model_.state().message);
        return;
    }
    // On success the error is cleared before the model is refreshed.
    flow_->setError(std::nullopt);
    model_.refresh();
}

}  // namespace vemra::views
