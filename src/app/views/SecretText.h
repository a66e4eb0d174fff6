#pragma once

#include "Theme.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace vemra::views {

// A secret shown in clear: painted, wrapped anywhere, from the one string it
// holds, which it wipes when it is replaced or goes. It offers nothing to
// select, drag or copy by menu, so it never feeds the X11 selection; Ctrl+C
// and Ctrl+Shift+C while it has focus ask its owner to copy through the
// model (with the clipboard hint, its clearing and an audit line).
class SecretText : public QWidget {
    Q_OBJECT
public:
    SecretText(theme::Font font, theme::Color color, QWidget* parent = nullptr);
    ~SecretText() override;

    // Takes the text over. A wipe zeroes only a buffer no one else holds, so
    // every other holder of `text` wipes its copy too.
    void setText(QString text);
    void clear();
    const QString& text() const { return text_; }
    void setColor(theme::Color color);
    void setStruckOut(bool struck);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void copyRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static bool isCopyKey(const QKeyEvent* event);
    // Lays the text out for `width`; returns its height. The layouts read the
    // text in place, so they hold no copy of it.
    int layOut(int width) const;
    void dropLayouts() const;

    QString text_;
    theme::Color color_;
    mutable std::vector<std::unique_ptr<QTextLayout>> layouts_;
    mutable QHash<int, int> heights_;
    mutable int laidOutWidth_ = -1;
    mutable int laidOutHeight_ = 0;
};

}  // namespace vemra::views
