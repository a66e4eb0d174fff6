/*
 * Builds a popup card that shows one entry's secret beside its list row: a heading with the
 * entry's title and kind badge sits over a SecretSection that announces its copies, and the card
 * is themed like its parent. showBeside sizes the card, places it below or above the row within
 * one screen, shows it and puts the focus in the section. The card closes itself on Escape and
 * when the model's entries no longer contain the entry. As a Qt::Popup it also closes on a click
 * outside it.
 */
#include "RevealPopup.h"

#include "SecretSection.h"
#include "app/AppModel.h"
#include "app/EntryPresentation.h"
#include "app/views/Controls.h"
#include "app/views/settings/ElidedLabel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace vemra::views {

RevealPopup::RevealPopup(AppModel& model, EntryName entry, QWidget* parent)
    : QWidget(parent, Qt::Popup), model_(model), entry_(std::move(entry))
{
    // Closing deletes the card as well, so every path that closes it also frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("revealCard");
    setAttribute(Qt::WA_StyledBackground);
    const bool dark = parent && theme::isDark(parent);
    setProperty(theme::darkProperty, dark);
    setPalette(theme::palette(dark));
    setStyleSheet(theme::styleSheet(dark));
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(10);
    // The width stays fixed, but the height follows the section as it switches between the mask,
    // the text and the code rows.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    const auto meta = model_.metadata().constFind(entry_);
    const EntryPresentation p =
        EntryPresentation::make(entry_, meta != model_.metadata().constEnd() ? std::optional(*meta) : std::nullopt);
    // Named as the detail names it: two entries may share a title.
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* title = new ElidedLabel(p.title, theme::Font::bodyMedium, theme::Color::textPrimary, this);
    title->setObjectName("revealTitle");
    title->setElideMode(Qt::ElideRight);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    heading->addWidget(title);
    auto* badge = new KindBadge(entryFilterKind::label(p.kind), this);
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    heading->addWidget(badge);
    heading->addStretch(1);
    column->addLayout(heading);
    section_ = new SecretSection(model_, entry_, p.kind == EntryFilterKind::recovery, this);
    section_->setCopiesAnnounced(true);
    column->addWidget(section_);
    // Trashed or renamed meanwhile: nothing of it is left to show here.
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        if (!model_.entries().contains(entry_)) close();
    });
}

void RevealPopup::showBeside(const QRect& row)
{
    adjustSize();
    const QRect screen = (QGuiApplication::screenAt(row.center()) ? QGuiApplication::screenAt(row.center())
                                                                   : QGuiApplication::primaryScreen())
                             ->availableGeometry();
    QPoint at(row.left() + 12, row.bottom() + 2);
    // Example: a row whose bottom is at 1000, with a 300-pixel card on a screen that ends at 1079,
    // would reach 1302. So the card goes above the row instead, with its bottom 2 pixels over the
    // row's top.
    if (at.y() + height() > screen.bottom()) at.setY(row.top() - 2 - height());
    // The right edge stays on the screen. std::max keeps the upper bound from falling below the
    // left edge on a screen narrower than the card.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - width + 1)));
    // A card flipped above a row near the top of the screen is pushed down to the screen's top,
    // where it may overlap the row.
    at.setY(std::max(at.y(), screen.top()));
    move(at);
    show();
    // Keys reach the section at once: Escape closes, Tab walks its buttons.
    (section_->hideButton()->isVisible() ? section_->hideButton() : section_->revealButton())->setFocus(Qt::PopupFocusReason);
}

void RevealPopup::keyPressEvent(QKeyEvent* event)
{
    // Escape with a modifier, like any other key, goes on to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vemra::views
