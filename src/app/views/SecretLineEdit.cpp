/*
 * A line edit that, while its text shows in clear, does the copying, cutting and mouse selecting
 * itself, so that a selection leaves only through copyRequested; masked, every event goes to
 * QLineEdit unchanged. keyPressEvent asks secretEditing::plan what each key means and makes
 * selection moves through QLineEdit's cursor methods. contextMenuEvent gathers a MenuState and
 * hands copySelection and del to popUpMenu. setInClear flips the echo mode and emits
 * inClearChanged, which the button from makeShowButton follows.
 */
#include "SecretLineEdit.h"

#include "Controls.h"
#include "SecretEditing.h"
#include "core/Bytes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace vemra::views {

// Turned off so a selection can never be dragged out to another window.
SecretLineEdit::SecretLineEdit(QWidget* parent) : QLineEdit(parent) { setDragEnabled(false); }

IconButton* SecretLineEdit::makeShowButton(QWidget* parent)
{
    auto* eye = new IconButton(QString(), QString(), theme::Color::textSecondary, parent);
    // follow runs once now and again on every inClearChanged; with `eye` as the connection's
    // context, it stops once the button is deleted.
    const auto follow = [this, eye] {
        eye->setSymbol(inClear() ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
        eye->setToolTip(inClear() ? tr("Hide") : tr("Show"));
        eye->setAccessibleName(eye->toolTip());
    };
    follow();
    connect(eye, &QPushButton::clicked, this, [this] { setInClear(!inClear()); });
    connect(this, &SecretLineEdit::inClearChanged, eye, follow);
    return eye;
}

void SecretLineEdit::setInClear(bool clear)
{
    // No echo change means no signal, so the eye is not refreshed needlessly.
    if (clear == inClear()) return;
    setEchoMode(clear ? QLineEdit::Normal : QLineEdit::Password);
    Q_EMIT inClearChanged(clear);
}

void SecretLineEdit::copySelection(bool cut)
{
    QString selection = selectedText();
    // With nothing selected, nothing is emitted and Cut deletes nothing.
    if (selection.isEmpty()) return;
    Q_EMIT copyRequested(selection);
    // The local copy is wiped only after the emit, which relies on the receiver having taken its
    // copy during the call; the text is deleted only after that.
    wipe(selection);
    if (cut && !isReadOnly()) del();
}

void SecretLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!inClear()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Qt copies what these two delete.
    const bool toEnd = event->matches(QKeySequence::DeleteEndOfLine);
    // These keys delete with no copy: end(true) selects to the end, or selectAll takes the whole
    // line, then del removes it; in a read-only field the key is still swallowed.
    if (toEnd || event->matches(QKeySequence::DeleteCompleteLine)) {
        if (!isReadOnly()) {
            if (toEnd) end(true);
            else selectAll();
            del();
        }
        event->accept();
        return;
    }
    using secretEditing::KeyUse;
    const secretEditing::KeyPlan plan = secretEditing::plan(event, hasSelectedText());
    switch (plan.use) {
    case KeyUse::copy: copySelection(false); break;
    case KeyUse::cut: copySelection(true); break;
    case KeyUse::selectAll: selectAll(); break;
    case KeyUse::undo: undo(); break;
    case KeyUse::redo: redo(); break;
    // Each move calls QLineEdit's cursor method with mark true, which grows the selection; `pages`
    // plays no part in a single line.
    case KeyUse::extend:
        switch (plan.move) {
        case QTextCursor::Right: cursorForward(true); break;
        case QTextCursor::Left: cursorBackward(true); break;
        case QTextCursor::WordRight: cursorWordForward(true); break;
        case QTextCursor::WordLeft: cursorWordBackward(true); break;
        case QTextCursor::StartOfLine:
        case QTextCursor::StartOfBlock:
        case QTextCursor::Start: home(true); break;
        case QTextCursor::EndOfLine:
        case QTextCursor::EndOfBlock:
        case QTextCursor::End: end(true); break;
        default: event->ignore(); return;  // one line has none above or below
        }
        break;
    // Returns before the final accept, so Qt's editor decides whether the event is accepted.
    case KeyUse::pass: QLineEdit::keyPressEvent(event); return;
    case KeyUse::hold: event->ignore(); return;
    }
    // Every case handled here, whether or not it changed anything, marks the key as used.
    event->accept();
}

void SecretLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt offers what the mouse selected to the X11 selection on release;
    // the middle button still pastes from it.
    if (inClear() && event->button() == Qt::LeftButton) {
        // Only the left release is swallowed; other buttons reach QLineEdit.
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SecretLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (!inClear()) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    // Fields in MenuState order: editable, hasSelection, hasText, canUndo, canRedo, canPaste;
    // pasting is offered only when the clipboard holds text.
    const secretEditing::MenuState state{!isReadOnly(),     hasSelectedText(),
                                         !text().isEmpty(), isUndoAvailable(),
                                         isRedoAvailable(), !QGuiApplication::clipboard()->text().isEmpty()};
    secretEditing::popUpMenu(this, event->globalPos(), state, [this](bool cut) { copySelection(cut); }, [this] { del(); });
    event->accept();
}

}  // namespace vemra::views
