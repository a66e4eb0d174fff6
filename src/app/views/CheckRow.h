#pragma once

#include <QWidget>

class QLabel;

namespace vemra::views {

class TintedLabel;

// A done / not-done status line: a check or an empty circle, then the text
// (at most two lines, cut in the middle).
class CheckRow : public QWidget {
    Q_OBJECT
public:
    CheckRow(bool done, const QString& text, QWidget* parent = nullptr);
    void setDone(bool done);
    void setText(const QString& text);
    bool done() const { return done_; }
    QString text() const { return text_; }
    QString shownText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    bool done_;
    QString text_;
    QLabel* symbol_;
    TintedLabel* label_;
};

}  // namespace vemra::views
