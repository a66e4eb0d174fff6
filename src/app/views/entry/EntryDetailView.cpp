#include "EntryDetailView.h"

#include "FieldsEditor.h"
#include "FormRow.h"
#include "SecretSection.h"
#include "app/AppModel.h"
#include "app/EntryPresentation.h"
#include "app/views/Controls.h"
#include "app/views/WrappingLabel.h"
#include "app/views/settings/ElidedLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vemra::views {

EntryDetailView::EntryDetailView(AppModel& model, EntryName entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry))
{
    setObjectName("detail");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ColumnHeader(24, true, this);
    titleGroup_ = new QWidget(header);
    auto* group = new QHBoxLayout(titleGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(10);
    title_ = columnTitle(QString(), titleGroup_);
    title_->setObjectName("entryTitle");
    badge_ = new KindBadge(QString(), titleGroup_);
    detail_ = plainLabel(QString(), theme::Font::secondary, "tertiary", titleGroup_);
    detail_->setMinimumWidth(0);
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    group->addWidget(title_);
    group->addWidget(badge_);
    group->addWidget(detail_, 1);
    group->addStretch(0);
    header->row()->addWidget(titleGroup_, 1);
    rename_ = plainField(QStringLiteral("name"), true, header);
    rename_->setObjectName("renameField");
    rename_->installEventFilter(this);
    detail_->installEventFilter(this);
    rename_->hide();
    header->row()->addWidget(rename_, 1);
    header->row()->setSpacing(8);
    menu_ = new IconMenuButton(QStringLiteral("ellipsis"), tr("More"), header);
    menu_->setFocusPolicy(Qt::TabFocus);
    menu_->items = [this] {
        return std::vector<MenuItem>{{tr("Change stored name"), false, [this] { startRename(); }},
                                     MenuItem::divider(),
                                     {tr("Move to Trash"), false, [this] { moveToTrash(); }}};
    };
    header->row()->addWidget(menu_);
    column->addWidget(header);
    renameProblem_ = new WrappingLabel(theme::Font::secondary, "danger", this);
    renameProblem_->setContentsMargins(24, 8, 24, 8);
    renameProblem_->hide();
    column->addWidget(renameProblem_);
    connect(rename_, &QLineEdit::textEdited, renameProblem_, &QWidget::hide);

    const ReadingColumn reading = readingColumn(this, Qt::ScrollBarAsNeeded, 26);
    column->addWidget(reading.scroll, 1);
    QWidget* content = reading.content;
    QVBoxLayout* blocks = reading.stack;

    const bool recovery = EntryPresentation::make(entry_, std::nullopt).kind == EntryFilterKind::recovery;
    secret_ = new SecretSection(model_, entry_, recovery, content);
    blocks->addWidget(secret_);
    fields_ = new FieldsEditor(model_, entry_, content);
    blocks->addWidget(fields_);

    auto* footer = new QWidget(content);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(6);
    auto* storedRow = new QHBoxLayout;
    storedRow->setSpacing(6);
    storedRow->addWidget(plainLabel(tr("Stored as"), theme::Font::secondary, "tertiary", footer));
    // One line, as the new-entry form shows it: where the column is too
    // narrow it loses its middle, and the tooltip holds it whole.
    storedName_ = new ElidedLabel(entry_.value(), theme::Font::mono, theme::Color::textTertiary, footer);
    storedName_->setSelectableWhileWhole(true);
    storedRow->addWidget(storedName_, 1);
    footerColumn->addLayout(storedRow);
    dates_ = new QHBoxLayout;
    created_ = plainLabel(QString(), theme::Font::secondary, "tertiary", footer);
    modified_ = plainLabel(QString(), theme::Font::secondary, "tertiary", footer);
    dates_->addWidget(created_);
    dates_->addWidget(modified_);
    dates_->addStretch(1);
    footerColumn->addLayout(dates_);
    blocks->addWidget(footer);

    connect(&model_, &AppModel::metadataChanged, this, &EntryDetailView::sync);
    sync();
}

void EntryDetailView::sync()
{
    const auto it = model_.metadata().constFind(entry_);
    const std::optional<Metadata> meta = it != model_.metadata().constEnd() ? std::optional<Metadata>(*it) : std::nullopt;
    const EntryPresentation p = EntryPresentation::make(entry_, meta);
    title_->setFullText(p.title);
    badge_->setText(entryFilterKind::label(p.kind));
    detail_->setVisible(p.detail.has_value());
    detail_->setToolTip(p.detail.value_or(QString()));
    elideDetail();
    titleGroup_->setVisible(!renaming_);
    rename_->setVisible(renaming_);
    const Metadata m = meta.value_or(Metadata());
    const auto created = formatters::dateTime(m[Metadata::created]);
    const auto modified = formatters::dateTime(m[Metadata::modified]);
    created_->setVisible(created.has_value());
    created_->setText(tr("Created ") + created.value_or(QString()));
    modified_->setVisible(modified.has_value());
    modified_->setText(tr("Modified ") + modified.value_or(QString()));
    arrangeDates();
}

void EntryDetailView::arrangeDates()
{
    // One above the other when the column is too narrow for both on a line.
    const int room = width() - 48;  // the reading column's margins
    const bool across = created_->sizeHint().width() + 16 + modified_->sizeHint().width() <= room;
    dates_->setDirection(across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    dates_->setSpacing(across ? 16 : 6);
}

void EntryDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeDates();
}

void EntryDetailView::elideDetail()
{
    // A long detail line loses its middle, not its end.
    detail_->setText(detail_->fontMetrics().elidedText(detail_->toolTip(), Qt::ElideMiddle, std::max(0, detail_->width())));
}

void EntryDetailView::startRename()
{
    if (renameBusy_) return;
    rename_->setText(entry_.value());
    renameProblem_->hide();
    renaming_ = true;
    sync();
    rename_->setFocus(Qt::OtherFocusReason);
    rename_->selectAll();
}

void EntryDetailView::commitRename()
{
    if (!renaming_ || renameBusy_) return;
    // The field stays until the model answers: a refused name stays as typed
    // with the reason under it; a moved entry gets a pane of its own.
    renameBusy_ = true;
    rename_->setReadOnly(true);
    renameProblem_->hide();
    QPointer<EntryDetailView> self(this);
    model_.rename(
        entry_, rename_->text(),
        [self] {
            if (!self) return;
            self->renameBusy_ = false;
            self->rename_->setReadOnly(false);
            if (self->renameProblem_->isHidden()) self->cancelRename();
        },
        [self](const QString& reason) {
            if (!self || !self->renaming_) return;
            self->renameProblem_->setText(reason);
            self->renameProblem_->show();
            self->rename_->setFocus(Qt::OtherFocusReason);
        });
}

void EntryDetailView::cancelRename()
{
    renaming_ = false;
    renameProblem_->hide();
    sync();
}

void EntryDetailView::moveToTrash() { model_.trash(entry_); }

bool EntryDetailView::focusNextPrevChild(bool next)
{
    return moveFocusInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

bool EntryDetailView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == detail_ && event->type() == QEvent::Resize) elideDetail();
    if (watched == rename_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            commitRename();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            cancelRename();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vemra::views
