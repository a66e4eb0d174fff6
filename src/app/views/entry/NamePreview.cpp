#include "NamePreview.h"

#include "FormRow.h"
#include "app/EntryDraft.h"
#include "app/views/Controls.h"
#include "app/views/WrappingLabel.h"
#include "app/views/settings/ElidedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vemra::views {

NamePreview::NamePreview(EntryDraft& draft, QWidget* parent) : QWidget(parent), draft_(draft)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(plainLabel(tr("Stored as"), theme::Font::secondary, "tertiary", this));
    // One line, whole where it fits: the form does not move while the name
    // follows the typing. Where it does not fit, it is cut in the middle.
    name_ = new ElidedLabel(QString(), theme::Font::mono, theme::Color::textSecondary, this);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(name_);
    field_ = plainField(QStringLiteral("folder/name"), true, this);
    field_->setMaximumWidth(360);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.setCustomNameText(text); });
    // As wide as there is room for, so the end of a name (its number) shows.
    row->addWidget(field_, 1);
    row->addStretch(1);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName("linkButton");
    toggle_->setFont(theme::font(theme::Font::secondary));
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->setFocusPolicy(Qt::NoFocus);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        if (draft_.customName()) {
            draft_.setCustomName(false);
            return;
        }
        // Editing starts from the suggestion, every time.
        draft_.setCustomNameText(draft_.suggestedName());
        draft_.setCustomName(true);
        field_->setFocus(Qt::OtherFocusReason);
    });
    row->addWidget(toggle_);
    column->addLayout(row);
    message_ = new WrappingLabel(theme::Font::secondary, "danger", this);
    column->addWidget(message_);
    connect(&draft_, &EntryDraft::changed, this, &NamePreview::sync);
    sync();
}

void NamePreview::setExistingNames(QSet<QString> names)
{
    existing_ = std::move(names);
    sync();
}

void NamePreview::sync()
{
    const bool custom = draft_.customName();
    const QString suggested = draft_.suggestedName();
    name_->setVisible(!custom);
    name_->setFullText(suggested.isEmpty() ? QStringLiteral("…") : suggested);
    field_->setVisible(custom);
    setFieldText(field_, draft_.customNameText());
    toggle_->setText(custom ? tr("Use suggestion") : tr("Edit name"));
    std::optional<QString> message = draft_.nameProblem();
    if (!message && existing_.contains(draft_.nameInUse())) message = QString::fromUtf8(takenText);
    message_->setVisible(message.has_value());
    message_->setText(message.value_or(QString()));
}

}  // namespace vemra::views
