#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>

namespace vemra::views {

// A plain-text editor for a secret in clear: notes, recovery codes, the words
// of recovery pages. What it selects is never offered to the X11 selection
// and never dragged out; Copy and Cut (keys and menu) hand the selection to
// copyRequested, whose receiver copies it through the model. Typing, pasting
// in, undo and selecting by mouse and keyboard work as in any editor.
class SecretTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SecretTextEdit(QWidget* parent = nullptr);

Q_SIGNALS:
    // The receiver copies `selection` at once and keeps no copy of it.
    void copyRequested(const QString& selection);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Every road of Qt's own that still asks for the selection's data gets
    // nothing: the selection leaves only through copyRequested.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void copySelection(bool cut);
    void extendSelection(QTextCursor::MoveOperation move, bool pages);

    // A third click soon after a double click selects the line.
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickedAt_;
};

}  // namespace vemra::views
