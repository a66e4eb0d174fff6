/*
 * Shows an entry's secret in one of three states: masked bullets, revealed as text or as
 * recovery-code rows, or in an editor, with reveal, hide, edit and copy buttons and a line of
 * countdowns beneath. The model's revealed map drives it: sync reads that map on every
 * revealedChanged signal and on each editing step. Each sync shows the widgets of the new state,
 * moves any stranded focus, and only then hides the rest. Secrets over shownBytes are cut for
 * display and refused for editing. Saving closes the editor at once and reopens it with the typed
 * text unless the model's toast reports the save.
 */
#include "SecretSection.h"

#include "FormRow.h"
#include "RecoveryCodesView.h"
#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/SecretText.h"
#include "app/views/SecretTextEdit.h"
#include "app/views/TintedLabel.h"
#include "core/Text.h"
#include "core/VemraError.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vemra::views {

namespace {
bool isLineBreak(std::uint8_t b) { return b == '\n' || b == '\r'; }

// The part of a revealed secret that is shown: without line breaks at its
// ends, and at most `shownBytes` of it, cut before a character, not inside one.
struct ShownPart {
    // `rest` counts the bytes dropped after the cut; line breaks at the end are not counted.
    QByteArrayView bytes;
    qsizetype rest = 0;
};
ShownPart shownPart(const Bytes& secret)
{
    qsizetype start = 0, end = qsizetype(secret.size());
    while (start < end && isLineBreak(secret[start])) ++start;
    while (end > start && isLineBreak(secret[end - 1])) --end;
    qsizetype cut = end;
    // Example: a 70 000-byte secret with no line breaks is cut at 65 536. If the byte there is a
    // UTF-8 continuation byte (10xxxxxx), the cut steps back to that character's lead byte, so the
    // character is left out whole. `rest` is then 70 000 minus the final cut.
    if (cut - start > SecretSection::shownBytes) {
        cut = start + SecretSection::shownBytes;
        while (cut > start && (secret[cut] & 0xC0) == 0x80) --cut;
    }
    return {view(secret).sliced(start, cut - start), end - cut};
}

QString dataSize(qsizetype bytes)
{
    // The C locale keeps sizes the same in any system language. The traditional format uses
    // 1024-based units with one decimal, so 4 404 bytes reads "4.3 KB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Builds one countdown: a symbol in `color` and an empty label handed back through `text`. The
// label takes the "success" style for the success colour and "tertiary" for any other colour. It
// returns the container so that symbol and text hide together. `parent` must not be null, since
// its pixel ratio is read.
QWidget* countdown(const QString& symbol, theme::Color color, QLabel** text, QWidget* parent)
{
    auto* part = new QWidget(parent);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(part);
    icon->setPixmap(theme::symbol(symbol, theme::color(color, parent), 11, parent->devicePixelRatioF()));
    row->addWidget(icon);
    *text = plainLabel(QString(), theme::Font::secondary, color == theme::Color::success ? "success" : "tertiary", part);
    row->addWidget(*text);
    return part;
}
}  // namespace

// --- status line -----------------------------------------------------------------

SecretStatusLine::SecretStatusLine(AppModel& model, EntryName entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry))
{
    // A fixed height means that showing or hiding either countdown never moves the widgets below
    // it.
    setFixedHeight(14);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    copiedPart_ = countdown(QStringLiteral("doc.on.clipboard"), theme::Color::success, &copiedText_, this);
    hidesPart_ = countdown(QStringLiteral("eye"), theme::Color::textTertiary, &hidesText_, this);
    row->addWidget(copiedPart_);
    row->addWidget(hidesPart_);
    row->addStretch(1);
    timer_ = new QTimer(this);
    // The one-second timer keeps the seconds counting. The two model signals tick at once, so a
    // new copy or reveal shows without waiting for the next second.
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &SecretStatusLine::tick);
    timer_->start();
    connect(&model_, &AppModel::revealedChanged, this, &SecretStatusLine::tick);
    connect(&model_, &AppModel::copiedUntilChanged, this, &SecretStatusLine::tick);
    // Sets the first state, so a part with no deadline starts hidden.
    tick();
}

std::optional<qint64> SecretStatusLine::remaining(const QDateTime& now, const QDateTime& deadline)
{
    const qint64 ms = now.msecsTo(deadline);
    if (ms <= 0) return std::nullopt;
    // Rounding up keeps the count at 1 until the deadline has passed: 1 ms gives 1, 1000 ms gives
    // 1, and 1001 ms gives 2.
    return (ms + 999) / 1000;
}

void SecretStatusLine::setEditing(bool editing)
{
    editing_ = editing;
    tick();
}

void SecretStatusLine::tick()
{
    const QDateTime now = model_.scheduler()->now();
    std::optional<qint64> copied;
    if (const auto it = model_.copiedUntil().constFind(entry_); it != model_.copiedUntil().constEnd())
        copied = remaining(now, *it);
    std::optional<qint64> hides;
    // While editing, the hide countdown is left out even though the reveal's deadline is still in
    // the model.
    if (const auto it = model_.revealed().constFind(entry_); it != model_.revealed().constEnd() && !editing_)
        hides = remaining(now, it->until);
    copiedPart_->setVisible(copied.has_value());
    if (copied) copiedText_->setText(tr("Copied. Clears in %1 s").arg(*copied));
    hidesPart_->setVisible(hides.has_value());
    if (hides) hidesText_->setText(tr("Hides in %1 s").arg(*hides));
}

// --- section ---------------------------------------------------------------------

SecretSection::SecretSection(AppModel& model, EntryName entry, bool recoveryCodes, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry)), recovery_(recoveryCodes)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionLabel(tr("Secret"), this));

    auto* panel = new Panel(this);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(1, 1, 1, 1);
    panelColumn->setSpacing(0);
    auto* secretRow = new QWidget(panel);
    auto* row = new QHBoxLayout(secretRow);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* body = new QWidget(secretRow);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    mask_ = plainLabel(maskText, theme::Font::mono, "secondary", body);
    mask_->setMinimumHeight(24);
    // In line with the revealed text, which leaves room for its focus mark.
    mask_->setIndent(6);
    bodyColumn->addWidget(mask_);
    text_ = new SecretText(theme::Font::mono, theme::Color::textPrimary, body);
    text_->setMinimumHeight(24);
    // A copy asked for on the revealed text goes through copySecret, so it copies what the Copy
    // button would.
    connect(text_, &SecretText::copyRequested, this, &SecretSection::copySecret);
    bodyColumn->addWidget(text_);
    more_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textTertiary, true, body);
    more_->setIndent(6);
    bodyColumn->addWidget(more_);
    // Only recovery entries get a codes view. Elsewhere codes_ stays null, and every use of it
    // checks for that.
    if (recovery_) {
        codes_ = new RecoveryCodesView(model_, entry_, body);
        bodyColumn->addWidget(codes_);
    }
    editor_ = new SecretTextEdit(body);
    editor_->setObjectName("plainEditor");
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(theme::font(theme::Font::mono));
    editor_->setMinimumHeight(96);
    editor_->setMaximumHeight(280);
    // Tab moves on to Cancel and Save, as everywhere else in the pane.
    editor_->setTabChangesFocus(true);
    // The filter catches Escape and Ctrl+S in the editor before the editor or a window shortcut
    // can act on them.
    editor_->installEventFilter(this);
    keepWordDeletion(editor_);
    // A selection copied in the editor goes to the model as text, tied to this entry.
    connect(editor_, &SecretTextEdit::copyRequested, this,
            [this](const QString& selection) { model_.copyText(selection, entry_); });
    bodyColumn->addWidget(editor_);
    row->addWidget(body, 1, Qt::AlignTop);
    row->addSpacing(8);

    actions_ = new QWidget(secretRow);
    auto* buttons = new QHBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    const auto tint = theme::Color::textSecondary;
    reveal_ = new IconButton(QStringLiteral("eye"), tr("Reveal (Ctrl+Shift+R)"), tint, actions_);
    hide_ = new IconButton(QStringLiteral("eye.slash"), tr("Hide"), tint, actions_);
    edit_ = new IconButton(QStringLiteral("pencil"), tr("Edit"), tint, actions_);
    copy_ = new IconButton(QStringLiteral("doc.on.doc"),
                           recovery_ ? tr("Copy the next unused code (Ctrl+Shift+C)") : tr("Copy (Ctrl+Shift+C)"), tint,
                           actions_);
    // Tab focus only, so clicking a button does not pull the focus out of the text or the editor.
    for (IconButton* b : {reveal_, hide_, edit_, copy_}) {
        b->setFocusPolicy(Qt::TabFocus);
        buttons->addWidget(b);
    }
    row->addWidget(actions_, 0, Qt::AlignTop);
    panelColumn->addWidget(secretRow);

    editDivider_ = line(Qt::Horizontal, panel);
    panelColumn->addWidget(editDivider_);
    editBar_ = new QWidget(panel);
    bar_ = new QGridLayout(editBar_);
    bar_->setContentsMargins(12, 8, 12, 8);
    bar_->setSpacing(8);
    bar_->setColumnStretch(0, 1);
    help_ = new TintedLabel(tr("The first line is the primary secret. Other lines are notes or codes."),
                            theme::Font::secondary, theme::Color::textTertiary, true, editBar_);
    cancel_ = new FlatButton(tr("Cancel"), false, editBar_);
    save_ = new FlatButton(tr("Save"), true, editBar_);
    save_->setToolTip(tr("Save (Ctrl+S)"));
    // Places the bar once now. Later resizes re-run this through the filter installed on the bar.
    arrangeEditBar();
    editBar_->installEventFilter(this);
    panelColumn->addWidget(editBar_);
    column->addWidget(panel);

    status_ = new SecretStatusLine(model_, entry_, this);
    column->addWidget(status_);

    connect(reveal_, &QPushButton::clicked, this, [this] { model_.reveal(entry_); });
    connect(hide_, &QPushButton::clicked, this, [this] { model_.hide(entry_); });
    connect(edit_, &QPushButton::clicked, this, &SecretSection::startEditing);
    connect(copy_, &QPushButton::clicked, this, &SecretSection::copySecret);
    connect(cancel_, &QPushButton::clicked, this, &SecretSection::cancelEditing);
    connect(save_, &QPushButton::clicked, this, &SecretSection::save);
    connect(&model_, &AppModel::revealedChanged, this, &SecretSection::sync);
    // Starts masked or revealed, as the model stands at construction.
    sync();
}

// Empties the editor and its undo history when the section goes, so no typed secret outlives it.
SecretSection::~SecretSection() { closeEditor(); }

void SecretSection::sync()
{
    const auto it = model_.revealed().constFind(entry_);
    const bool revealed = it != model_.revealed().constEnd();
    // A large secret shows as cut text, even in a recovery entry.
    const bool large = revealed && qsizetype(it->secret.bytes().size()) > shownBytes;
    // A list of that many codes would stall the window as much as the text.
    const bool listed = codes_ && !large;
    // Each part paired with its visibility in the new state. A null entry (codes_ outside recovery
    // entries) is skipped by every loop.
    const std::pair<QWidget*, bool> shown[] = {
        {mask_, !editing_ && !revealed},
        {text_, !editing_ && revealed && !listed},
        {editor_, editing_},
        {actions_, !editing_},
        {reveal_, !revealed},
        {hide_, revealed},
        {edit_, revealed},
        {editDivider_, editing_},
        {editBar_, editing_},
        {codes_, codes_ && !editing_ && listed && revealed},
    };
    // Parts that stay or appear are shown first, so whichever widget receives the focus below is
    // already visible.
    for (const auto& [widget, visible] : shown)
        if (widget && visible) widget->setVisible(true);
    // Left to Qt, the focus of a part that goes would fall into the next
    // field, where a stray key would type: it moves to a button instead.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        for (const auto& [widget, visible] : shown)
            if (widget && !visible && (widget == focused || widget->isAncestorOf(focused))) {
                // The target is shown in this state: the editor while editing, Edit when revealed,
                // Reveal when masked.
                QWidget* target = editing_ ? static_cast<QWidget*>(editor_) : revealed ? edit_ : reveal_;
                target->setFocus(theme::focusReasonAfter(focused));
                break;
            }
    if (!revealed || listed) {
        shown_.reset();
        text_->clear();
        more_->clear();
    } else if (!shown_ || &shown_->bytes() != &it->secret.bytes()) {
        shown_ = it->secret;
        const ShownPart part = shownPart(it->secret.bytes());
        // Bytes that are not valid UTF-8 still show, decoded lossily.
        text_->setText(text::decodeLossy(part.bytes));
        const QString rest = dataSize(part.rest);
        more_->setText(part.rest == 0 ? QString()
                       : recovery_    ? tr("%1 more not shown. Copy still copies the whole next unused code.").arg(rest)
                                      : tr("%1 more not shown. Copy still copies the whole first line.").arg(rest));
    }
    // The note hides while editing and whenever nothing was cut.
    more_->setVisible(!editing_ && !more_->text().isEmpty());
    if (codes_) {
        if (revealed && listed) {
            // The codes view gets the whole revealed text, plus whether its bytes were valid text.
            codes_->setText(it->text(), it->secret.isText());
            // Rows made later than the section still come where they stand.
            QWidget* previous = text_;
            for (RecoveryCodeRow* row : codes_->rows()) {
                // Each row's code is chained after the revealed text in Tab order, row by row, so
                // Tab walks the codes top to bottom.
                setTabOrder(previous, row->code());
                previous = row->code();
            }
        } else {
            codes_->clear();
        }
    }
    // Parts are hidden last, after the focus has left them, so Qt has no focused widget of its own
    // to move.
    for (const auto& [widget, visible] : shown)
        if (widget && !visible) widget->setVisible(false);
    // Passed on every sync, so the hide countdown goes the moment editing starts and returns when
    // it ends.
    status_->setEditing(editing_);
}

void SecretSection::copySecret()
{
    // Read on every copy, so setCopiesAnnounced applies to later copies without rebuilding
    // anything.
    if (copiesAnnounced_) model_.copyAnnounced(entry_);
    else model_.copy(entry_);
}

void SecretSection::startEditing()
{
    const auto it = model_.revealed().constFind(entry_);
    // Editing starts from the revealed secret. While masked, the call does nothing.
    if (it == model_.revealed().constEnd()) return;
    const qsizetype size = qsizetype(it->secret.bytes().size());
    // The display limit also holds here: a secret that cannot be shown whole cannot be edited
    // whole. For example, 70 000 bytes fails with "(68.4 KB)".
    if (size > shownBytes) {
        model_.fail(
            VemraError::usage(QStringLiteral("this secret is too large to edit here (%1)").arg(dataSize(size))));
        return;
    }
    std::optional<QString> text = it->secret.text();
    if (!text) {
        // Its lossy text would replace the real bytes.
        model_.fail(VemraError::usage(QStringLiteral("this secret is not text, so it cannot be edited here")));
        return;
    }
    editor_->setPlainText(*text);
    // Once the editor holds the text, the local copy is wiped.
    wipe(*text);
    // The editor opens with no undo history, so undo cannot step back before the opened secret.
    editor_->document()->clearUndoRedoStacks();
    editing_ = true;
    sync();
    // The focus is set after sync, because sync is what shows the editor.
    editor_->setFocus(Qt::OtherFocusReason);
}

void SecretSection::closeEditor()
{
    // Callers run sync after this. The destructor does not.
    editor_->clear();
    editor_->document()->clearUndoRedoStacks();
    editing_ = false;
}

void SecretSection::cancelEditing()
{
    closeEditor();
    sync();
}

void SecretSection::save()
{
    // The Save button and the filter both reach here. Outside editing there is nothing to save.
    if (!editing_) return;
    QString typed = editor_->toPlainText();
    // The typed text is held behind a shared pointer, so the callback still has it after this
    // method returns and the editor has been cleared.
    const std::shared_ptr<const QString> text = wipingCopy(typed);
    wipe(typed);
    closeEditor();
    sync();
    // The QPointer lets the callback tell whether the section was deleted before the save
    // finished.
    QPointer<SecretSection> self(this);
    const QString saved = QStringLiteral("Saved ") + entry_.value();
    model_.saveSecret(entry_, *text, [self, text, saved] {
        // A failed write gives back what was typed.
        if (self && !(self->model_.toast() && self->model_.toast()->text == saved && !self->model_.toast()->isError)) {
            self->editor_->setPlainText(*text);
            self->editor_->document()->clearUndoRedoStacks();
            self->editing_ = true;
            self->sync();
        }
    });
}

void SecretSection::arrangeEditBar()
{
    // Beside the buttons while the help takes two lines at most; above them in a narrow column.
    const int buttons = cancel_->sizeHint().width() + save_->sizeHint().width() + 2 * bar_->horizontalSpacing();
    // The 24 pixels are the bar's two 12-pixel side margins. Example: Cancel at 70 and Save at 60,
    // with 8 spacing on each, need 146; a 400-wide bar then leaves 230 pixels. Help text wider
    // than 460 pixels therefore stacks.
    const int room = editBar_->width() - 24 - buttons;
    const bool stacked = QFontMetrics(help_->font()).horizontalAdvance(help_->text()) > 2 * room;
    // On the first call bar_ is still empty, so the widgets get placed even though stacked_ starts
    // false.
    if (stacked == stacked_ && bar_->count() > 0) return;
    stacked_ = stacked;
    for (QWidget* w : {static_cast<QWidget*>(help_), static_cast<QWidget*>(cancel_), static_cast<QWidget*>(save_)})
        bar_->removeWidget(w);
    // Stacked: the help spans all three columns on row 0 and the buttons go to row 1. Otherwise
    // all three share row 0, with column 0 stretching.
    bar_->addWidget(help_, 0, 0, 1, stacked ? 3 : 1);
    bar_->addWidget(cancel_, stacked ? 1 : 0, 1);
    bar_->addWidget(save_, stacked ? 1 : 0, 2);
}

bool SecretSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editBar_ && event->type() == QEvent::Resize) arrangeEditBar();
    // ShortcutOverride comes before KeyPress. Accepting it stops a window shortcut on the same
    // keys from taking the key, so the KeyPress that follows reaches this filter.
    if (watched == editor_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
        const bool saveKey = key->key() == Qt::Key_S && key->modifiers() == Qt::ControlModifier;
        if (escape || saveKey) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // Both keys are consumed, so the editor neither types an S nor sees the Escape.
            if (escape) cancelEditing();
            else save();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vemra::views
