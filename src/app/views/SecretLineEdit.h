#pragma once

#include <QLineEdit>

namespace vemra::views {

class IconButton;

// A line edit for a secret the user types, shown in clear on request. While
// it shows the text, a selection is never offered to the X11 selection and
// never dragged out; Copy and Cut (keys and menu) hand the selection to
// copyRequested, whose receiver copies it through the model. Pasting in
// stays as in every field. Masked, it is a plain password field, which Qt
// never copies from.
class SecretLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SecretLineEdit(QWidget* parent = nullptr);

    // An eye button, for beside the field, that shows its text in clear and
    // masks it again.
    IconButton* makeShowButton(QWidget* parent);
    bool inClear() const { return echoMode() == QLineEdit::Normal; }
    // Shows the text in clear or masks it; the eye follows.
    void setInClear(bool inClear);

Q_SIGNALS:
    // The receiver copies `selection` at once and keeps no copy of it.
    void copyRequested(const QString& selection);
    void inClearChanged(bool inClear);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void copySelection(bool cut);
};

}  // namespace vemra::views
