#include "SwitchRow.h"

#include "Theme.h"
#include "TintedLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vemra::views {

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
    QColor fill = theme::color(isChecked() ? theme::Color::accent : theme::Color::control, this);
    if (!isEnabled()) fill.setAlphaF(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    QColor knob(Qt::white);
    if (!isEnabled()) knob.setAlphaF(0.7);
    p.setBrush(knob);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (theme::showsFocusRing(this)) theme::paintFocusRing(p, this, rect(), rect().height() / 2.0);
}

SwitchRow::SwitchRow(const QString& label, std::function<bool()> read, std::function<void(bool)> write, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), write_(std::move(write))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    switch_ = new Switch(this);
    row->addWidget(switch_);
    label_ = new TintedLabel(label, theme::Font::body, theme::Color::textPrimary, false, this);
    row->addWidget(label_);
    row->addStretch(1);
    QObject::connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        if (write_) write_(on);
        sync();
    });
    sync();
}

void SwitchRow::sync() { switch_->setChecked(read_ && read_()); }

void SwitchRow::setLabel(const QString& label) { label_->setText(label); }

QString SwitchRow::label() const { return label_->text(); }

}  // namespace vemra::views
