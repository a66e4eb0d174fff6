#pragma once

#include "../TintedLabel.h"

namespace vemra::views {

// One line of text cut in the middle (or where setElideMode says) when it
// does not fit; the whole text stays in fullText() and the tooltip.
class ElidedLabel : public TintedLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, theme::Font font, theme::Color color, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    void setElideMode(Qt::TextElideMode mode);
    // The text can be selected for copying while it shows whole; a cut one
    // is not offered, so no one copies the "…" for the name.
    void setSelectableWhileWhole(bool selectable);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString full_;
    Qt::TextElideMode mode_ = Qt::ElideMiddle;
    bool selectable_ = false;
};

// A column's title: one line in the title font that ends in "…" where it is cut.
ElidedLabel* columnTitle(const QString& text, QWidget* parent);

}  // namespace vemra::views
