#pragma once

#include <QDialog>

class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vemra::views {

class FlatButton;
class TintedLabel;

// A window-modal sheet made anew for each presentation and deleted when it
// closes: a 520 px column on the surface colour with a title. Return presses
// only the default button, and only while it is enabled.
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(QWidget* parent, const QString& title);
    QVBoxLayout* body() const { return body_; }
    TintedLabel* title() const { return title_; }
    // A button that never takes Return for itself.
    FlatButton* button(const QString& text, bool prominent, QWidget* parent = nullptr);
    // Height follows the content after a change.
    void fit();

    // The bottom row of a sheet that works: a busy indicator on the left,
    // Cancel (rejects) and the default action button on the right.
    struct ActionBar {
        QHBoxLayout* row;
        QProgressBar* spinner;
        FlatButton* cancel;
        FlatButton* action;
    };
    ActionBar actionBar(const QString& cancelText, const QString& actionText, QWidget* parent);

private:
    QVBoxLayout* body_;
    TintedLabel* title_;
};

}  // namespace vemra::views
