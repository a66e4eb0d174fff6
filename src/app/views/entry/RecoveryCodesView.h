#pragma once

#include "core/EntryName.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <deque>

class QVBoxLayout;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class IconButton;
class SecretText;

// One recovery code: its used mark as a toggle, the code, and a copy button
// that shows while the pointer is over the row or the button has the focus.
class RecoveryCodeRow : public QWidget {
    Q_OBJECT
public:
    RecoveryCodeRow(QString code, bool used, QWidget* parent = nullptr);
    QPushButton* toggle() const { return toggle_; }
    IconButton* copy() const { return copy_; }
    SecretText* code() const { return code_; }
    bool used() const { return used_; }
    // The toggle, the code and the copy button, in the order Tab visits them.
    QList<QWidget*> parts() const;

Q_SIGNALS:
    void toggled();
    void copied();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool used_;
    QPushButton* toggle_;
    SecretText* code_;
    IconButton* copy_;
};

// The revealed codes of a recovery entry, one row per code. Marking a code
// rewrites the secret; marks are written one after the other, each on the
// text the one before wrote, so quick toggles all count.
class RecoveryCodesView : public QWidget {
    Q_OBJECT
public:
    RecoveryCodesView(AppModel& model, EntryName entry, QWidget* parent = nullptr);
    // The revealed text; `isText` false when the secret's bytes are not UTF-8.
    void setText(QString text, bool isText);
    // The secret is no longer shown: its text and rows go (a write under way keeps its own).
    void clear();
    QList<RecoveryCodeRow*> rows() const;
    void toggle(qsizetype line);

    // A line-ending CR is no part of the code.
    static QString displayedCode(const QString& line);

private:
    void writeNext();
    void removeRows();

    AppModel& model_;
    EntryName entry_;
    QString text_;
    bool isText_ = true;
    QVBoxLayout* column_;
    std::deque<qsizetype> queued_;
    bool writing_ = false;
    // The text the last write was built on and wrote, while writes are under way.
    QString base_;
};

}  // namespace vemra::views
