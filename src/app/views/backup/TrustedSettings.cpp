/*
 * Builds the trusted-people settings pane in three sections: the circle and its buttons, how a
 * trusted person reaches the vault copy, and a rehearsal launcher. All visibility, text and
 * enablement are recomputed in sync(), which runs on a list of model signals, when the pane is
 * shown, and when its top window is activated. rebuildPeople() separately recreates the person
 * rows when the circle changes. Reprinting fetches shares asynchronously with a loading flag set
 * meanwhile, then opens a pages sheet that keeps the shares only until it closes. The setup and
 * pages sheets open on the window, and a press does nothing while the matching member pointer is
 * set.
 */
#include "TrustedSettings.h"

#include "../Controls.h"
#include "../Explanation.h"
#include "../SwitchRow.h"
#include "../TintedLabel.h"
#include "StepRow.h"
#include "TrustedPagesSheet.h"
#include "TrustedSetupSheet.h"
#include "app/AppSettings.h"
#include "app/BackupTexts.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace vemra::views {

namespace T = BackupTexts;

TrustedSettings::TrustedSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // People
    auto* people = new QVBoxLayout;
    people->setSpacing(8);
    people->addWidget(new SectionLabel(T::trustedTitle, this));
    intro_ = new TintedLabel(T::trustedIntro, theme::Font::body, theme::Color::textPrimary, true, this);
    people->addWidget(intro_);
    add_ = new FlatButton(T::addTrusted, true, this);
    QObject::connect(add_, &QPushButton::clicked, this, &TrustedSettings::openSetup);
    people->addWidget(add_, 0, Qt::AlignLeft);
    // Shown by sync only while there is no circle and the backup is not ready.
    notReady_ = new TintedLabel(T::finishChecklist, theme::Font::secondary, theme::Color::danger, true, this);
    people->addWidget(notReady_);
    // Why a file beside the copy is no key file: its key was replaced, or it
    // is not known as this vault's.
    unknownKeyFiles_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, true, this);
    people->addWidget(unknownKeyFiles_);
    summary_ = new TintedLabel({}, theme::Font::body, theme::Color::textPrimary, true, this);
    people->addWidget(summary_);
    keyChanged_ = new TintedLabel(T::keyChanged, theme::Font::secondary, theme::Color::danger, true, this);
    people->addWidget(keyChanged_);
    peoplePanel_ = new Panel(this);
    peopleRows_ = new QVBoxLayout(peoplePanel_);
    peopleRows_->setContentsMargins(1, 1, 1, 1);
    peopleRows_->setSpacing(0);
    people->addWidget(peoplePanel_);
    circleButtons_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(circleButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    printAgain_ = new FlatButton(T::printAgain, false, circleButtons_);
    QObject::connect(printAgain_, &QPushButton::clicked, this, &TrustedSettings::reprint);
    change_ = new FlatButton(T::changePeople, false, circleButtons_);
    QObject::connect(change_, &QPushButton::clicked, this, &TrustedSettings::openSetup);
    remove_ = new FlatButton(T::removeEllipsis, false, circleButtons_);
    QObject::connect(remove_, &QPushButton::clicked, this, &TrustedSettings::confirmRemoval);
    spinner_ = busyIndicator(circleButtons_);
    // The casts give the initializer list a single element type, so all four widgets are added in
    // this order.
    for (QWidget* w : {static_cast<QWidget*>(printAgain_), static_cast<QWidget*>(change_), static_cast<QWidget*>(remove_),
                       static_cast<QWidget*>(spinner_)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    people->addWidget(circleButtons_);
    printNote_ = new Explanation(T::printAgainNote, this);
    people->addWidget(printNote_);
    column->addLayout(people);
    column->addWidget(line(Qt::Horizontal, this));

    // How a trusted person reaches the vault copy
    auto* legacy = new QVBoxLayout;
    legacy->setSpacing(8);
    legacy->addWidget(new SectionLabel(T::legacyTitle, this));
    legacy->addWidget(new TintedLabel(T::legacyText, theme::Font::body, theme::Color::textPrimary, true, this));
    auto* steps = new QVBoxLayout;
    steps->setSpacing(4);
    steps->addWidget(new StepRow(1, T::legacyStep1, this));
    steps->addWidget(new StepRow(2, T::legacyStep2, this));
    steps->addWidget(new StepRow(3, T::legacyStep3, this));
    legacy->addLayout(steps);
    // The getter reads false when no circle exists. The setter forwards each toggle to the model.
    legacy_ = new SwitchRow(
        T::legacySwitch, [this] { return model_.trustedCircle() && model_.trustedCircle()->legacyContactConfirmed; },
        [this](bool on) { model_.setLegacyContactConfirmed(on); }, this);
    legacy->addWidget(legacy_);
    legacy->addWidget(new Explanation(T::legacyNote, this));
    column->addLayout(legacy);
    column->addWidget(line(Qt::Horizontal, this));

    // Rehearsal
    auto* test = new QVBoxLayout;
    test->setSpacing(8);
    test->addWidget(new SectionLabel(T::testTitle, this));
    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(10);
    test_ = new FlatButton(T::testTrusted, false, this);
    QObject::connect(test_, &QPushButton::clicked, this, [] { AppModel::launchDryRunRestore(true); });
    tested_ = new TintedLabel(T::tested, theme::Font::secondary, theme::Color::success, false, this);
    testRow->addWidget(test_);
    testRow->addWidget(tested_);
    testRow->addStretch(1);
    test->addLayout(testRow);
    test->addWidget(new Explanation(T::testNote, this));
    column->addLayout(test);
    column->addStretch(1);

    // Connections to one signal run in the order they were made. On a circle change, sync
    // therefore runs before the person rows are rebuilt.
    for (auto signal : {&AppModel::trustedCircleChanged, &AppModel::trustedCurrentChanged, &AppModel::lastBackupChanged,
                        &AppModel::keyFilesInMirrorChanged, &AppModel::backupErrorChanged,
                        &AppModel::keychainItemsChanged, &AppModel::currentBackupRecipientsChanged})
        QObject::connect(&model_, signal, this, [this] { sync(); });
    QObject::connect(&model_, &AppModel::trustedCircleChanged, this, [this] { rebuildPeople(); });
    // Settings are read before the first sync, so the tested label starts from the stored value.
    readSettings();
    rebuildPeople();
    sync();
}

void TrustedSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // "Tested" may have been written by the rehearsal's copy of the program.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    readSettings();
    sync();
}

bool TrustedSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::WindowActivate) {
        readSettings();
        sync();
    }
    // The event is never consumed here; it always continues to the base filter.
    return QWidget::eventFilter(watched, event);
}

void TrustedSettings::readSettings()
{
    // The store is synced before reading, so a value written outside this process since the last
    // read is picked up.
    AppSettings::store().sync();
    trustedRestoreTested_ = AppSettings().restoreTested(true);
}

void TrustedSettings::rebuildPeople()
{
    // takeAt(0) until it returns null empties the layout, separators included. Each widget is
    // deleted before its layout item.
    while (QLayoutItem* item = peopleRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // With no circle, the panel stays empty, and sync hides it.
    if (!model_.trustedCircle()) return;
    const auto& people = model_.trustedCircle()->people;
    for (size_t i = 0; i < people.size(); ++i) {
        auto* row = new QWidget(peoplePanel_);
        row->setObjectName("personRow");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 7, 12, 7);
        h->addWidget(new TintedLabel(people[i].name, theme::Font::body, theme::Color::textPrimary, false, row));
        h->addStretch(1);
        // Pages are numbered from one: i = 0 gives "page 1".
        h->addWidget(new TintedLabel(QStringLiteral("page %1").arg(i + 1), theme::Font::secondary, theme::Color::textTertiary,
                                     false, row));
        peopleRows_->addWidget(row);
        // Separators go only between rows; three people give two lines.
        if (i + 1 < people.size()) peopleRows_->addWidget(line(Qt::Horizontal, peoplePanel_));
    }
}

void TrustedSettings::sync()
{
    const std::optional<TrustedCircle>& circle = model_.trustedCircle();
    const bool ready = model_.backupReady();
    const bool current = model_.trustedCurrent();
    intro_->setVisible(!circle);
    add_->setVisible(!circle);
    add_->setEnabled(ready);
    notReady_->setVisible(!circle && !ready);
    QStringList unknown, earlier;
    for (const QString& file : model_.unknownFilesInMirror()) unknown << QFileInfo(file).fileName();
    for (const QString& file : model_.retiredKeyFilesInMirror()) earlier << QFileInfo(file).fileName();
    QStringList why;
    // Retired key files are explained before unknown ones, and the two messages are joined by a
    // newline.
    if (!earlier.isEmpty()) why << T::earlierKeyFiles(earlier);
    if (!unknown.isEmpty()) why << T::notKnownKeyFiles(unknown);
    // Shown only with no circle, a backup that is not ready, no recognised key file in the mirror,
    // and at least one explanation.
    unknownKeyFiles_->setVisible(!circle && !ready && model_.keyFilesInMirror().isEmpty() && !why.isEmpty());
    unknownKeyFiles_->setText(why.join(u'\n'));
    summary_->setVisible(circle.has_value());
    if (circle) {
        QString summary = circle->summary();
        // Only the first character is uppercased; the rest keeps its case.
        if (!summary.isEmpty()) summary = summary.left(1).toUpper() + summary.mid(1);
        // The creation time is turned into a UTC ISO string for the relative formatter. If
        // formatting yields nothing, the time part is empty.
        const QString when = formatters::relative(circle->created.toUTC().toString(Qt::ISODate)).value_or(QString());
        summary_->setText(T::summaryLine.arg(summary, when));
    }
    // Warns when a circle exists but is no longer current for the key.
    keyChanged_->setVisible(circle && !current);
    peoplePanel_->setVisible(circle.has_value());
    circleButtons_->setVisible(circle.has_value());
    printNote_->setVisible(circle.has_value());
    // Disabled while shares are loading and whenever the circle is not current.
    printAgain_->setEnabled(!loading_ && current);
    change_->setText(current ? T::changePeople : T::createNewPages);
    // The prominent style is chosen when the pages must be made anew. Unpolish and polish reapply
    // style sheet rules keyed on the new object name.
    change_->setObjectName(current ? "flatButton" : "flatProminent");
    change_->style()->unpolish(change_);
    change_->style()->polish(change_);
    change_->setEnabled(ready);
    spinner_->setVisible(loading_);
    legacy_->sync();
    legacy_->setEnabled(circle.has_value());
    // Rehearsing needs both a circle and at least one completed backup.
    test_->setEnabled(circle && model_.lastBackup());
    tested_->setVisible(trustedRestoreTested_);
}

void TrustedSettings::openSetup()
{
    // A second press is ignored while a setup sheet is set.
    if (setupSheet_) return;
    const QStringList files = model_.keyFilesInMirror();
    // The setup sheet gets the newest key file in the mirror, or none, and whether the keychain
    // holds a current recipient.
    setupSheet_ = new TrustedSetupSheet(model_, model_.trustedCircle(),
                                        files.isEmpty() ? std::nullopt : std::optional<QString>(files.last()),
                                        model_.keychainCurrentRecipient().has_value(), window());
    setupSheet_->open();
}

void TrustedSettings::reprint()
{
    // Set before the request so the spinner shows and Print again is disabled at once.
    loading_ = true;
    sync();
    // Either callback may arrive after the pane is gone; the guarded pointer turns that case into
    // a no-op.
    QPointer<TrustedSettings> self(this);
    model_.trustedShares(
        [self](AppModel::Shares shares) {
            if (!self) return;
            self->loadedShares_ = std::move(shares);
            self->loading_ = false;
            // An empty share list clears the loading state without opening any sheet.
            if (!self->loadedShares_.empty()) self->openPages();
            self->sync();
        },
        [self](std::exception_ptr e) {
            if (!self) return;
            self->model_.fail(e);
            self->loading_ = false;
            self->sync();
        });
}

void TrustedSettings::openPages()
{
    // Nothing opens without a circle, or while a pages sheet is already set.
    if (!model_.trustedCircle() || pagesSheet_) return;
    pagesSheet_ = new TrustedPagesSheet(model_, loadedShares_, *model_.trustedCircle(), window());
    // The words stay in memory no longer than the sheet that shows them.
    QObject::connect(pagesSheet_, &QDialog::finished, this, [this] { loadedShares_.clear(); });
    pagesSheet_->open();
}

void TrustedSettings::confirmRemoval()
{
    // The model's removal is passed as the action of the destructive question, under its own
    // confirmation identifier.
    openDestructiveQuestion(this, T::removeQuestion, T::removeMessage, T::removeButton, "removeTrustedConfirmation",
                            [this] { model_.removeTrustedCircle(); });
}

}  // namespace vemra::views
