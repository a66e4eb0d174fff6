#include "InfoRow.h"

#include "TintedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>

namespace vemra::views {

namespace {
// The symbol, re-tinted whenever the window's theme may have changed.
class SymbolLabel : public QLabel {
public:
    SymbolLabel(QString name, QWidget* parent) : QLabel(parent), name_(std::move(name))
    {
        // As tall as the text's first line, so the symbol stands beside it.
        setFixedSize(16, QFontMetrics(theme::font(theme::Font::body)).lineSpacing());
        setAlignment(Qt::AlignCenter);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Show || e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange)
            setPixmap(theme::symbol(name_, theme::color(theme::Color::accent, this), 14, devicePixelRatioF()));
        return QLabel::event(e);
    }

private:
    QString name_;
};
}  // namespace

InfoRow::InfoRow(const QString& symbol, const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new SymbolLabel(symbol, this), 0, Qt::AlignTop);
    auto* label = new TintedLabel(text, theme::Font::body, theme::Color::textPrimary, true, this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(label, 1, Qt::AlignTop);
}

}  // namespace vemra::views
