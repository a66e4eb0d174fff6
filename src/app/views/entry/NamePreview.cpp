#include "NamePreview.h"

#include "FormRow.h"
#include "app/EntryDraft.h"
#include "app/views/Controls.h"
#include "app/views/WrappingLabel.h"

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
    // A long name wraps rather than widen the form.
    name_ = new WrappingLabel(theme::Font::mono, "secondary", this);
    row->addWidget(name_, 1);
    field_ = plainField(QStringLiteral("folder/name"), true, this);
    field_->setMaximumWidth(360);
    field_->setMinimumWidth(80);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.setCustomNameText(text); });
    row->addWidget(field_);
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
    name_->setText(suggested.isEmpty() ? QStringLiteral("…") : suggested);
    field_->setVisible(custom);
    setFieldText(field_, draft_.customNameText());
    toggle_->setText(custom ? tr("Use suggestion") : tr("Edit name"));
    std::optional<QString> message = draft_.nameProblem();
    if (!message && existing_.contains(draft_.nameInUse())) message = QString::fromUtf8(takenText);
    message_->setVisible(message.has_value());
    message_->setText(message.value_or(QString()));
}

}  // namespace vemra::views
