/*
 * Shows one candidate found by an import scan as a card. Its header holds a kind badge, a "from
 * image" badge, the candidate's line number, its masked value and the decision once made. While
 * the candidate is undecided, a form below lets the user import it. An EntryDraft owned by the
 * card holds the kind, fields, name and description; the constructor fills it once from the
 * candidate, a suggestion and the review context's distinct name. sync re-renders on draft
 * changes, on entry list changes and on a new decision; a decision hides the form and shows
 * "skipped" or the entry's name. The questions about missing details wait until typing in a line
 * edit ends and any mouse press is released.
 */
#include "CandidateCard.h"

#include "ReviewContext.h"

#include "app/AppModel.h"
#include "app/EntryDraft.h"
#include "app/views/Controls.h"
#include "app/views/SecretLineEdit.h"
#include "app/views/TintedLabel.h"
#include "app/views/entry/EntryFormFields.h"
#include "app/views/entry/FormRow.h"
#include "app/views/entry/NamePreview.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vemra::views {

namespace {

// A symbol beside a sentence, in one colour.
QWidget* symbolLine(const QString& symbol, const QString& text, theme::Font font, theme::Color color, QWidget* parent)
{
    // The symbol is aligned to the top, so it stays beside the first line when the text wraps. The
    // label takes the remaining width.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* mark = new QLabel(row);
    // Without a parent, the symbol is drawn at a pixel ratio of 1.0.
    mark->setPixmap(theme::symbol(symbol, theme::color(color, parent), 13, parent ? parent->devicePixelRatioF() : 1.0));
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(new TintedLabel(text, font, color, true, row), 1);
    return row;
}

}  // namespace

CandidateCard::CandidateCard(AppModel& model, std::shared_ptr<ReviewContext> context, const ScanCandidate& candidate,
                             const std::optional<CandidateDecision>& decision, QWidget* parent)
    : QWidget(parent), model_(model), context_(std::move(context)), candidate_(candidate), decision_(decision),
      draft_(new EntryDraft(this))
{
    setObjectName("candidateCard");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Panel(this);
    outer->addWidget(panel);
    column_ = new QVBoxLayout(panel);
    column_->setContentsMargins(1, 1, 1, 1);
    column_->setSpacing(0);

    header_ = new QWidget(panel);
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(12, 10, 12, 10);
    headerColumn->setSpacing(0);
    headerTop_ = new QHBoxLayout;
    headerTop_->setSpacing(8);
    headerColumn->addLayout(headerTop_);
    headerBottom_ = new QHBoxLayout;
    headerBottom_->setSpacing(8);
    headerBottom_->addStretch(1);
    headerColumn->addLayout(headerBottom_);
    // The kind badge always shows. The "from image" badge shows only for candidates whose source
    // label is "ocr".
    headerBadges_ << new KindBadge(candidateKind::label(candidate_.kind()), header_);
    if (fromImage()) headerBadges_ << new KindBadge(tr("from image"), header_);
    for (QWidget* badge : headerBadges_) headerTop_->addWidget(badge);
    if (candidate_.line())
        headerMoving_ << plainLabel(tr("line ") + QString::number(*candidate_.line()), theme::Font::secondary, "tertiary", header_);
    // Whole where there is room; in a narrow column only its bullets are
    // cut, never what they stand for (its count of characters, codes or
    // bytes, or the ends of a key).
    masked_ = new ElidedLabel(QString(), theme::Font::mono, theme::Color::textSecondary, header_);
    masked_->setObjectName("masked");
    masked_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    masked_->setElideMode(Qt::ElideLeft);
    // Runs before arrangeHeader, so the mask's minimum width is known when the header is measured.
    showMasked();
    headerMoving_ << masked_;
    for (QWidget* w : headerMoving_) headerTop_->addWidget(w);
    headerTop_->addStretch(1);
    outcome_ = new ElidedLabel(QString(), theme::Font::secondary, theme::Color::textTertiary, header_);
    outcome_->setObjectName("outcome");
    outcome_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    headerTop_->addWidget(outcome_);
    // Resizes of the header re-run arrangeHeader through the event filter.
    header_->installEventFilter(this);
    column_->addWidget(header_);

    // Filled once per card, so what the user typed outlives every change of
    // the result around it.
    draft_->useSSHLookup(context_->sshLookup());
    // The order matters: prefill first, then the suggestion, then the distinct name, and each step
    // may override the one before.
    draft_->prefill(candidate_);
    if (model_.suggester().available())
        if (const auto suggestion = model_.suggester().suggest(candidate_, draft_->sshConfig().hosts))
            draft_->apply(*suggestion, candidate_.kind());
    // When the review context returns a name for this candidate, it becomes the custom name,
    // overriding the suggested one.
    if (const auto name = context_->distinctName(candidate_, draft_->suggestedName())) {
        draft_->setCustomNameText(*name);
        draft_->setCustomName(true);
    }
    // An empty description gets the draft's factual one, but only here, so a description the user
    // clears later stays empty.
    if (draft_->description().isEmpty()) draft_->setDescription(draft_->factualDescription());

    // A card made for a candidate that is already decided never builds a form; only its header
    // shows.
    if (!decision_) {
        buildForm();
        if (fromImage()) loadValue();
    }
    connect(draft_, &EntryDraft::changed, this, &CandidateCard::sync);
    connect(&model_, &AppModel::entriesChanged, this, &CandidateCard::sync);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        // Reacts only when the focus leaves a widget inside the form.
        if (!form_ || !old || !form_->isAncestorOf(old)) return;
        // A press took the focus away (on Import, say): the questions follow
        // once the click is done, so the pressed button is still under the
        // pointer when it is released.
        if (QApplication::mouseButtons() == Qt::NoButton) {
            showQuestions();
        } else if (!awaitingRelease_) {
            // awaitingRelease_ ensures the application-wide filter is installed once per press,
            // however many focus changes come during it.
            awaitingRelease_ = true;
            qApp->installEventFilter(this);
        }
    });
    sync();
}

bool CandidateCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && event->type() == QEvent::Resize) arrangeHeader();
    else if (watched == valueField_ && event->type() == QEvent::Hide) valueField_->setInClear(false);
    else if (awaitingRelease_ && event->type() == QEvent::MouseButtonRelease) {
        awaitingRelease_ = false;
        qApp->removeEventFilter(this);
        // A zero timer defers the questions until the release has finished its click on the
        // pressed button.
        QTimer::singleShot(0, this, &CandidateCard::showQuestions);
    }
    return QWidget::eventFilter(watched, event);
}

void CandidateCard::showMasked()
{
    const QString& text = candidate_.masked();
    masked_->setFullText(text);
    qsizetype bullets = 0;
    while (bullets < text.size() && text.at(bullets) == QChar(0x2022)) ++bullets;
    const QString kept = bullets > 0 ? QStringLiteral("\u2026") + text.mid(bullets) : text;
    masked_->setMinimumWidth(int(std::ceil(QFontMetricsF(masked_->font()).horizontalAdvance(kept))) + 1);
}

void CandidateCard::arrangeHeader()
{
    // The line and the mask go under the badges where they would not fit beside them.
    int need = 8 * int(headerBadges_.size() + headerMoving_.size() - 1);
    for (QWidget* badge : headerBadges_) need += badge->sizeHint().width();
    for (QWidget* w : headerMoving_) need += w == masked_ ? masked_->minimumWidth() : w->sizeHint().width();
    const bool stacked = need > header_->contentsRect().width() - 24;
    // headerArranged_ forces a first run, and a run after setCandidate, even when stacked has not
    // changed.
    if (stacked == headerStacked_ && headerArranged_) return;
    headerStacked_ = stacked;
    headerArranged_ = true;
    for (QWidget* w : headerMoving_) {
        headerTop_->removeWidget(w);
        headerBottom_->removeWidget(w);
    }
    QBoxLayout* row = stacked ? headerBottom_ : headerTop_;
    int at = stacked ? 0 : int(headerBadges_.size());
    // When stacked, the widgets go at the start of the bottom row, before its stretch. Otherwise
    // they go right after the badges, before the top row's stretch and the outcome.
    for (QWidget* w : headerMoving_) row->insertWidget(at++, w);
    // The 6-pixel gap between the two rows appears only while the bottom row is in use.
    static_cast<QBoxLayout*>(header_->layout())->setSpacing(stacked ? 6 : 0);
}

bool CandidateCard::typingInForm() const
{
    // Only a line edit inside the form counts. Focus on a button or a menu there does not hold the
    // questions back.
    QWidget* focused = QApplication::focusWidget();
    return form_ && focused && qobject_cast<QLineEdit*>(focused) && form_->isAncestorOf(focused);
}

CandidateCard::~CandidateCard() { clearValue(); }

bool CandidateCard::fromImage() const { return candidate_.labels().value(QStringLiteral("source")) == QLatin1String("ocr"); }

void CandidateCard::buildForm()
{
    form_ = new QWidget(this);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    form->addWidget(line(Qt::Horizontal, form_));
    contextLines_ = new TintedLabel(candidate_.context(), theme::Font::mono, theme::Color::textSecondary, true, form_);
    contextLines_->setObjectName("context");
    contextLines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contextLines_->setContentsMargins(12, 8, 12, 8);
    form->addWidget(contextLines_);
    form->addWidget(line(Qt::Horizontal, form_));

    questions_ = new QWidget(form_);
    auto* questionColumn = new QVBoxLayout(questions_);
    questionColumn->setContentsMargins(0, 0, 0, 0);
    questionColumn->setSpacing(0);
    auto* list = new QWidget(questions_);
    questionList_ = new QVBoxLayout(list);
    questionList_->setContentsMargins(12, 8, 12, 8);
    questionList_->setSpacing(4);
    questionColumn->addWidget(list);
    questionColumn->addWidget(line(Qt::Horizontal, questions_));
    form->addWidget(questions_);

    auto* kindRow = new FormRow(tr("Kind"), form_);
    kindMenu_ = new DropdownMenu(kindRow);
    kindMenu_->setMaximumWidth(320);
    // The items are built afresh each time the lambda is called, one per entry kind. Picking one
    // sets the draft's kind and turns off its custom name.
    kindMenu_->items = [this] {
        std::vector<MenuItem> items;
        for (EntryKind kind : entryKind::allCases)
            items.push_back(MenuItem{entryKind::label(kind), false,
                                     [this, kind] {
                                         draft_->setKind(kind);
                                         draft_->setCustomName(false);
                                     },
                                     false, entryKind::symbol(kind)});
        return items;
    };
    // As wide as its kind where there is room; squeezed before the space after it.
    kindRow->add(kindMenu_);
    kindRow->addStretch();
    form->addWidget(kindRow);
    form->addWidget(line(Qt::Horizontal, form_));

    fields_ = new EntryFormFields(*draft_, form_);
    form->addWidget(fields_);

    if (fromImage()) {
        form->addWidget(line(Qt::Horizontal, form_));
        auto* valueBlock = new QWidget(form_);
        auto* valueColumn = new QVBoxLayout(valueBlock);
        valueColumn->setContentsMargins(0, 0, 0, 8);
        valueColumn->setSpacing(6);
        auto* valueRow = new FormRow(tr("Value"), valueBlock);
        // The value read from the image is a secret like a typed password:
        // masked until shown, and copied only through the model.
        auto* field = new SecretLineEdit(valueRow);
        plainField(field, QString(), true);
        field->setObjectName("valueField");
        field->setEchoMode(QLineEdit::Password);
        // A copy from the value field goes through the model's copyTyped.
        connect(field, &SecretLineEdit::copyRequested, &model_, &AppModel::copyTyped);
        connect(field, &QLineEdit::textChanged, this, &CandidateCard::sync);
        // In clear for the time a revealed entry is, and never off the screen.
        connect(field, &SecretLineEdit::inClearChanged, this, [this](bool inClear) {
            // Every change cancels the pending conceal. Going into clear starts a new one for the
            // model's reveal time, so showing the value again restarts the count.
            if (concealing_) concealing_->cancel();
            if (inClear)
                concealing_ = model_.scheduler()->after(model_.revealSeconds(), this, [this] {
                    if (valueField_) valueField_->setInClear(false);
                });
        });
        // The filter watches for this field's Hide event.
        field->installEventFilter(this);
        valueRow->add(field, 1);
        valueRow->add(field->makeShowButton(valueRow));
        valueField_ = field;
        valueColumn->addWidget(valueRow);
        QWidget* warning = symbolLine(QStringLiteral("exclamationmark.triangle"),
                                      tr("Read from an image. Check it: l, 1, I, O and 0 are easy to confuse."),
                                      theme::Font::secondary, theme::Color::textTertiary, valueBlock);
        warning->setContentsMargins(12, 0, 12, 0);
        valueColumn->addWidget(warning);
        form->addWidget(valueBlock);
    }

    form->addWidget(line(Qt::Horizontal, form_));
    auto* descriptionRow = new FormRow(tr("Description"), form_);
    description_ = plainField(tr("What is this for? Optional."), false, descriptionRow);
    description_->setObjectName("descriptionField");
    description_->setText(draft_->description());
    // textEdited, not textChanged, so the draft follows only the user's typing. The draft's own
    // changes come back through setFieldText.
    connect(description_, &QLineEdit::textEdited, draft_, &EntryDraft::setDescription);
    connect(draft_, &EntryDraft::descriptionChanged, description_, [this] { setFieldText(description_, draft_->description()); });
    descriptionRow->add(description_, 1);
    form->addWidget(descriptionRow);
    form->addWidget(line(Qt::Horizontal, form_));

    auto* bottom = foot_ = new QWidget(form_);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(12, 12, 12, 12);
    bottomColumn->setSpacing(10);
    namePreview_ = new NamePreview(*draft_, bottom);
    bottomColumn->addWidget(namePreview_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    skip_ = new FlatButton(tr("Skip"), false, bottom);
    // Skip only tells the model. The card's decision arrives later through setDecision.
    connect(skip_, &QPushButton::clicked, this, [this] { model_.decide(candidate_, CandidateDecision::skipped()); });
    buttons->addWidget(skip_);
    import_ = new FlatButton(tr("Import"), true, bottom);
    connect(import_, &QPushButton::clicked, this, &CandidateCard::accept);
    buttons->addWidget(import_);
    bottomColumn->addLayout(buttons);
    form->addWidget(bottom);

    column_->addWidget(form_);
}

void CandidateCard::loadValue()
{
    // Read again on the worker: the scan kept only a mask of it.
    QPointer<CandidateCard> self(this);
    model_.candidateValue(candidate_, [self](std::optional<QString> value) {
        // The value arrives later. It is dropped if the card is gone, has no value field, or was
        // decided in the meantime.
        if (!self || !self->valueField_ || self->decision_) return;
        // Only an empty field is filled, so anything typed before the value arrived is kept. No
        // value fills the field with an empty string.
        if (self->valueField_->text().isEmpty()) self->valueField_->setText(value.value_or(QString()));
    });
}

bool CandidateCard::canImport() const
{
    // Example: nothing is missing and the name in use has no problem, but it is already among the
    // context's entry names, so this still returns false.
    if (!draft_->missing().isEmpty()) return false;
    const QString name = draft_->nameInUse();
    if (name.isEmpty() || draft_->nameProblem() || context_->entryNames().contains(name)) return false;
    // Candidates read from an image also need a non-empty value.
    if (!fromImage()) return true;
    return valueField_ && !valueField_->text().isEmpty();
}

void CandidateCard::accept()
{
    // busy_ stops a second press from starting another import while the first runs, and the sync
    // that follows disables Import.
    if (busy_ || !canImport()) return;
    busy_ = true;
    sync();
    Importer::Fields fields;
    for (const auto& [key, value] : draft_->fields())
        if (key != QLatin1String("description")) fields.emplace_back(key, value);
    std::optional<QString> value;
    // Only candidates read from an image pass a value; for the rest it stays empty.
    if (fromImage()) value = valueField_->text();
    QPointer<CandidateCard> self(this);
    model_.importCandidate(candidate_, draft_->nameInUse(), fields, draft_->description(), value, [self](bool imported) {
        if (!self) return;
        self->busy_ = false;
        self->sync();
        // imported is emitted only when the import succeeded and the card still exists.
        if (imported) Q_EMIT self->imported();
    });
}

void CandidateCard::setDecision(const std::optional<CandidateDecision>& decision)
{
    // Setting the same decision again does not trigger a sync.
    if (decision == decision_) return;
    decision_ = decision;
    sync();
}

void CandidateCard::setCandidate(const ScanCandidate& candidate)
{
    if (candidate == candidate_) return;
    candidate_ = candidate;
    showMasked();
    // The mask's width has changed, so the moving widgets must be placed again even if stacked
    // stays the same.
    headerArranged_ = false;
    arrangeHeader();
    // A decided card may have no form, and so no context label.
    if (contextLines_) contextLines_->setText(candidate_.context());
}

void CandidateCard::clearValue()
{
    if (!valueField_) return;
    valueField_->setText(QString());  // and its undo history
}

void CandidateCard::showQuestions()
{
    if (!form_) return;
    const QStringList missing = draft_->missing();
    // The list is rebuilt only when the missing details change, so unchanged questions are not
    // torn down and remade.
    if (missing != shownQuestions_) {
        shownQuestions_ = missing;
        while (QLayoutItem* item = questionList_->takeAt(0)) {
            // Each layout item is taken out and deleted together with its widget.
            delete item->widget();
            delete item;
        }
        for (const QString& question : missing)
            questionList_->addWidget(symbolLine(QStringLiteral("questionmark.circle"), question, theme::Font::body,
                                                theme::Color::accent, questionList_->parentWidget()));
    }
    // The whole block, divider included, hides when nothing is missing.
    questions_->setVisible(!shownQuestions_.isEmpty());
}

void CandidateCard::sync()
{
    if (decision_) {
        // The form is hidden, not deleted, and its value is emptied first.
        if (form_) {
            clearValue();
            form_->hide();
        }
        ElidedLabel* out = outcome_;
        if (decision_->kind == CandidateDecision::Kind::skipped) {
            out->setFont(theme::font(theme::Font::secondary));
            out->setColor(theme::Color::textTertiary);
            out->setFullText(tr("skipped"));
        } else {
            out->setFont(theme::font(theme::Font::mono));
            out->setColor(theme::Color::success);
            out->setFullText(decision_->entry);
        }
        return;
    }
    // An undecided card shows no outcome.
    outcome_->setFullText(QString());
    if (!form_) return;
    kindMenu_->setValue(entryKind::label(draft_->kind()), entryKind::symbol(draft_->kind()));
    // The questions keep their place while a field is being typed in, so the
    // rows under the pointer do not move with the first key; they follow
    // when the field loses the focus.
    if (!typingInForm()) showQuestions();
    // Refreshed on each sync, including after entriesChanged, so the preview knows the context's
    // current entry names.
    namePreview_->setExistingNames(context_->entryNames());
    // Import is enabled only while no import is running and canImport holds.
    import_->setEnabled(!busy_ && canImport());
}

}  // namespace vemra::views
