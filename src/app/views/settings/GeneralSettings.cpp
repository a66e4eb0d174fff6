/*
 * Builds the General settings pane as three captioned groups (timing, store, terminal) and keeps
 * every value in it in step with the model. sync() rewrites all labels, steppers, the tool button,
 * the shell switch and the two warnings from the model's current state. It runs at the end of
 * construction, after each stepper press, and whenever the model emits a tool, path, shell-install
 * or entries signal. The tool button and the shell switch only ask the model to act; their new
 * state shows once the model signals and sync() runs again.
 */
#include "GeneralSettings.h"

#include "../Controls.h"
#include "../Explanation.h"
#include "../SwitchRow.h"
#include "../TintedLabel.h"
#include "../entry/FormRow.h"
#include "ElidedLabel.h"
#include "SettingsTexts.h"
#include "Stepper.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vemra::views {

namespace S = SettingsTexts;

namespace {

// A caption and a panel whose rows are parted by rules.
QVBoxLayout* group(QVBoxLayout* pane, const QString& title, const QList<QWidget*>& rows, QWidget* parent)
{
    // The column stacks the caption above the panel and is returned so a caller can add notes
    // below the panel, outside its ruled rows, as the terminal group does.
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(new SectionLabel(title, parent));
    auto* panel = new Panel(parent);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(1, 1, 1, 1);
    stack->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        // A rule goes before every row but the first, so two rows get one rule between them.
        if (i > 0) stack->addWidget(line(Qt::Horizontal, panel));
        // Room for "Revealed secret" in the caption column.
        if (auto* row = qobject_cast<FormRow*>(rows[i])) row->caption()->setFixedWidth(120);
        // Rows are built without a parent; here the panel takes them and owns them from then on.
        rows[i]->setParent(panel);
        stack->addWidget(rows[i]);
    }
    column->addWidget(panel);
    pane->addLayout(column);
    return column;
}

}  // namespace

GeneralSettings::GeneralSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(20);

    auto* clipboardRow = new FormRow(S::clipboard);
    clipboardText_ = new TintedLabel({}, theme::Font::body, theme::Color::textPrimary, false, clipboardRow);
    clipboard_ = new Stepper(AppSettings::clipboardSecondsMin, AppSettings::clipboardSecondsMax, 5, clipboardRow);
    clipboardRow->add(clipboardText_);
    // The stretch keeps the text at the left and pushes the stepper to the row's right edge.
    clipboardRow->addStretch();
    clipboardRow->add(clipboard_);
    auto* revealRow = new FormRow(S::revealedSecret);
    revealText_ = new TintedLabel({}, theme::Font::body, theme::Color::textPrimary, false, revealRow);
    reveal_ = new Stepper(AppSettings::revealSecondsMin, AppSettings::revealSecondsMax, 5, revealRow);
    revealRow->add(revealText_);
    revealRow->addStretch();
    revealRow->add(reveal_);
    group(pane, S::timing, {clipboardRow, revealRow}, this);
    // Only a press writes; loading the values above wrote nothing.
    QObject::connect(clipboard_, &Stepper::changed, this, [this](int seconds) {
        // sync() then rewrites both the stepper and the text from the model, so they show the
        // value the model kept.
        model_.setClipboardSeconds(seconds);
        sync();
    });
    QObject::connect(reveal_, &Stepper::changed, this, [this](int seconds) {
        model_.setRevealSeconds(seconds);
        sync();
    });

    auto* locationRow = new FormRow(S::location);
    location_ = new ElidedLabel({}, theme::Font::mono, theme::Color::textPrimary, locationRow);
    // Stretch factor 1 lets the label take the row's remaining width; the full path is handed to
    // it in sync().
    locationRow->add(location_, 1);
    auto* entriesRow = new FormRow(S::entries);
    entries_ = new TintedLabel({}, theme::Font::body, theme::Color::textPrimary, false, entriesRow);
    entriesRow->add(entries_, 1);
    group(pane, S::store, {locationRow, entriesRow}, this);

    auto* commandRow = new FormRow(S::command);
    tool_ = new ElidedLabel({}, theme::Font::mono, theme::Color::textPrimary, commandRow);
    commandRow->add(tool_, 1);
    toolButton_ = new FlatButton(S::install, false, commandRow);
    commandRow->add(toolButton_);
    QObject::connect(toolButton_, &QPushButton::clicked, this, [this] {
        // What is there now decides, not what the button showed.
        if (model_.toolStatus().kind == CommandLineTool::Status::Kind::installed)
            model_.removeTool();
        else
            model_.installTool();
    });
    auto* shellRow = new FormRow(S::shell);
    // The switch gets a getter and a setter: shell_->sync() in sync() reads shellInstalled()
    // through the getter, and a toggle calls setShellIntegration().
    shell_ = new SwitchRow(S::shellSwitch.arg(model_.shellFile()),
                           [this] { return model_.shellInstalled(); },
                           [this](bool on) { model_.setShellIntegration(on); }, shellRow);
    shellRow->add(shell_, 1);
    // The terminal column is kept so the reason, the warning and the note sit below the panel
    // rather than as ruled rows inside it.
    QVBoxLayout* terminal = group(pane, S::terminal, {commandRow, shellRow}, this);
    // Its text never changes; sync() only shows or hides it.
    shellReason_ = new TintedLabel(S::shellNeedsCommand, theme::Font::secondary, theme::Color::textSecondary, true, this);
    terminal->addWidget(shellReason_);
    // Empty until sync() fills it, and hidden whenever shadowText() gives no warning.
    shadow_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, this);
    terminal->addWidget(shadow_);
    terminal->addWidget(new Explanation(S::terminalNote, this));

    // Each of these four signals reruns the whole sync(); the timing values are resynced by the
    // stepper handlers instead.
    for (auto signal : {&AppModel::toolStatusChanged, &AppModel::toolOnPathChanged, &AppModel::shellInstalledChanged,
                        &AppModel::entriesChanged})
        QObject::connect(&model_, signal, this, [this] { sync(); });
    sync();
}

void GeneralSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // sync() is not called here; the refreshed terminal state reaches the widgets only when the
    // model emits one of the signals connected in the constructor.
    model_.refreshTerminal();
}

// The link this app installs: for a tool directory of /usr/local/bin it is /usr/local/bin/vemra,
// shown by toolText() and compared by shadowText().
QString GeneralSettings::linkPath() const { return model_.toolDirectory() + QStringLiteral("/vemra"); }

QString GeneralSettings::toolText(const CommandLineTool::Status& status, bool available, const QString& linkPath)
{
    switch (status.kind) {
    case CommandLineTool::Status::Kind::installed: return S::toolLinked.arg(linkPath);
    // Without the tool in this build the text points to a package manager, and sync() hides the
    // button.
    case CommandLineTool::Status::Kind::notInstalled: return available ? S::toolNotInstalled : S::toolNotInBuild;
    case CommandLineTool::Status::Kind::other: return S::toolOther.arg(formatters::abbreviatingHome(status.text));
    }
    // Reached only for a kind value outside the three listed cases; the label then goes empty.
    return {};
}

std::optional<QString> GeneralSettings::shadowText(const CommandLineTool::Status& status,
                                                   const std::optional<QString>& onPath, const QString& linkPath)
{
    // A warning comes only when the tool is installed, the shell finds some vemra, and that vemra
    // is not this link: with the link at /usr/local/bin/vemra and /usr/bin/vemra found first, the
    // text names /usr/bin/vemra.
    if (status.kind != CommandLineTool::Status::Kind::installed || !onPath || *onPath == linkPath) return std::nullopt;
    return S::shadow.arg(*onPath);
}

void GeneralSettings::sync()
{
    clipboard_->setValue(model_.clipboardSeconds());
    reveal_->setValue(model_.revealSeconds());
    // The text repeats the model's number, so 30 reads "clears after 30 s".
    clipboardText_->setText(S::clearsAfter.arg(model_.clipboardSeconds()));
    revealText_->setText(S::hidesAfter.arg(model_.revealSeconds()));
    location_->setFullText(formatters::abbreviatingHome(model_.paths().store()));
    entries_->setText(QString::number(model_.entries().size()));

    const CommandLineTool::Status& status = model_.toolStatus();
    const bool installed = status.kind == CommandLineTool::Status::Kind::installed;
    tool_->setFullText(toolText(status, model_.toolAvailable(), linkPath()));
    // Any status but installed greys the command text.
    tool_->setColor(installed ? theme::Color::textPrimary : theme::Color::textSecondary);
    // Only visibility follows toolAvailable(); the click handler decides by the status when
    // pressed.
    toolButton_->setVisible(model_.toolAvailable());
    toolButton_->setText(installed ? S::remove : S::install);
    shell_->sync();
    // The block names vemra-askpass for every new shell: it goes in only once
    // the login shell finds the command, and can always come out.
    const bool blocked = !model_.shellInstalled() && !model_.toolOnPath();
    // The switch is off-limits only while the block is out and no vemra is on the path; once the
    // block is in, it stays enabled so it can always be turned off.
    shell_->setEnabled(!blocked);
    shellReason_->setVisible(blocked);
    const std::optional<QString> shadow = shadowText(status, model_.toolOnPath(), linkPath());
    shadow_->setVisible(shadow.has_value());
    // Cleared when hidden, so no stale warning is left behind.
    shadow_->setText(shadow.value_or(QString()));
}

}  // namespace vemra::views
