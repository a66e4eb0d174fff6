/*
 * A plain-text editor that keeps a clear-text selection from leaving except through copyRequested.
 * createMimeDataFromSelection returns empty data to every Qt path that asks for the selection.
 * Keys go through secretEditing::plan, and extendSelection carries out selection moves. The mouse
 * overrides hide the selection while Qt handles a release, and they select the word and line
 * themselves. The context menu goes through popUpMenu with copySelection and a removal of its own.
 */
#include "SecretTextEdit.h"

#include "SecretEditing.h"
#include "core/Bytes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>

namespace vemra::views {

SecretTextEdit::SecretTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

// An empty QMimeData, which Qt's caller then owns, so dragging or copying through Qt carries
// nothing.
QMimeData* SecretTextEdit::createMimeDataFromSelection() const { return new QMimeData; }

void SecretTextEdit::copySelection(bool cut)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return;
    QString selection = cursor.selectedText();
    // selectedText marks breaks with U+2029 or U+2028; these become '\n', so "a<U+2029>b" is sent
    // as "a\nb".
    for (QChar& c : selection)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
    Q_EMIT copyRequested(selection);
    wipe(selection);
    if (cut && !isReadOnly()) {
        cursor.removeSelectedText();
        // The removal is done on a copy of the cursor, so it is set back to apply it.
        setTextCursor(cursor);
    }
}

void SecretTextEdit::extendSelection(QTextCursor::MoveOperation move, bool pages)
{
    QTextCursor cursor = textCursor();
    // Visual navigation makes Left and Right follow the order on screen in mixed-direction text.
    cursor.setVisualNavigation(true);
    // With `pages`, one move covers a viewport of lines: 400 px at 20 px spacing is 20 lines. Both
    // divisions are kept at least 1.
    const int lines = pages ? std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing())) : 1;
    // Up from the first line and down from the last go to the ends, as in Qt's editors.
    if (!cursor.movePosition(move, QTextCursor::KeepAnchor, lines) && (move == QTextCursor::Up || move == QTextCursor::Down))
        cursor.movePosition(move == QTextCursor::Up ? QTextCursor::Start : QTextCursor::End, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void SecretTextEdit::keyPressEvent(QKeyEvent* event)
{
    using secretEditing::KeyUse;
    const secretEditing::KeyPlan plan = secretEditing::plan(event, textCursor().hasSelection());
    switch (plan.use) {
    case KeyUse::copy: copySelection(false); break;
    case KeyUse::cut: copySelection(true); break;
    case KeyUse::selectAll: selectAll(); break;
    case KeyUse::undo: undo(); break;
    case KeyUse::redo: redo(); break;
    case KeyUse::extend: extendSelection(plan.move, plan.pages); break;
    case KeyUse::pass: QPlainTextEdit::keyPressEvent(event); return;
    case KeyUse::hold: event->ignore(); return;
    }
    event->accept();
}

void SecretTextEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        // A third click counts only within the double-click interval and the drag distance of
        // where the double click landed.
        if (sinceDoubleClick_.isValid() && sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
            (at - doubleClickedAt_).manhattanLength() < QApplication::startDragDistance()) {
            // Invalidated so a fourth click does not select the line again.
            sinceDoubleClick_.invalidate();
            QTextCursor line = textCursor();
            line.movePosition(QTextCursor::StartOfBlock);
            line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            // This takes the following break too; on the last block the move fails and the block
            // alone stays selected.
            line.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            setTextCursor(line);
            event->accept();
            return;
        }
        // A press inside the selection would start dragging it out; here it
        // places the cursor instead.
        if (!(event->modifiers() & Qt::ShiftModifier)) {
            QTextCursor cursor = textCursor();
            cursor.clearSelection();
            setTextCursor(cursor);
        }
    }
    QPlainTextEdit::mousePressEvent(event);
}

void SecretTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt offers what the mouse selected to the X11 selection on release:
    // the editor lets it finish with the selection out of its sight.
    const QTextCursor kept = textCursor();
    // Only a left release over a selection is hidden.
    const bool hide = event->button() == Qt::LeftButton && kept.hasSelection();
    if (hide) {
        QTextCursor bare = kept;
        bare.clearSelection();
        setTextCursor(bare);
    }
    QPlainTextEdit::mouseReleaseEvent(event);
    // The selection comes back once Qt has finished with the release.
    if (hide) setTextCursor(kept);
}

void SecretTextEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's own word selection goes straight to the X11 selection.
    if (event->button() != Qt::LeftButton) {
        QPlainTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    QTextCursor word = cursorForPosition(event->position().toPoint());
    // The word is chosen here, so Qt's own double-click selection never runs.
    word.select(QTextCursor::WordUnderCursor);
    setTextCursor(word);
    // Starts the window in which a third click selects the line.
    sinceDoubleClick_.start();
    doubleClickedAt_ = event->position().toPoint();
    event->accept();
}

void SecretTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    const secretEditing::MenuState state{!isReadOnly(),
                                         textCursor().hasSelection(),
                                         !document()->isEmpty(),
                                         document()->isUndoAvailable(),
                                         document()->isRedoAvailable(),
                                         canPaste()};
    // Delete removes the selection through a copy of the cursor; with no selection nothing is
    // removed.
    secretEditing::popUpMenu(this, event->globalPos(), state, [this](bool cut) { copySelection(cut); }, [this] {
        QTextCursor cursor = textCursor();
        cursor.removeSelectedText();
        setTextCursor(cursor);
    });
    event->accept();
}

}  // namespace vemra::views
