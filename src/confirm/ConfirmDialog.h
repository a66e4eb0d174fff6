#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vemra {

// The presence prompt: shows why a secret is wanted and lets the user allow
// or refuse. Cancel is the default button, so a stray Enter refuses. It wears
// the app's theme, light or dark as the desktop is.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConfirmDialog(const QString& reason, QWidget* parent = nullptr);

    QPushButton* allowButton() const { return allow_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString reasonText() const;
    void applyTheme(bool dark);

private:
    QPushButton* allow_;
    QPushButton* cancel_;
    QLabel* reason_;
    QLabel* lock_;
};

}  // namespace vemra
