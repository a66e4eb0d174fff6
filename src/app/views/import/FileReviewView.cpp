/*
 * Builds the review column for one scanned file: a header with the file name and a count badge,
 * the abbreviated path, a column of candidate cards, and a seal section with a seal button and a
 * keep link. Model signals only schedule a sync, which runs once on the next event-loop turn
 * however many signals arrived. Sync lays the cards out in candidate order, reusing each card by
 * candidate id, and restates the seal section. After a card reports an import, showNextCard syncs
 * and scrolls the next open card clear of the toast strip; showSeal does the same for the keep
 * link.
 */
#include "FileReviewView.h"

#include "CandidateCard.h"
#include "ImportTexts.h"
#include "PathLabel.h"
#include "ReviewContext.h"

#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/MainWindow.h"
#include "app/views/TintedLabel.h"
#include "app/views/settings/ElidedLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vemra::views {

FileReviewView::FileReviewView(AppModel& model, QString path, QWidget* parent)
    : QWidget(parent), model_(model), path_(std::move(path)), context_(std::make_shared<ReviewContext>(model_))
{
    setObjectName("detail");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new ColumnHeader(24, true, this);
    // The title is the last segment after '/', so "/a/b/.env" shows ".env"; the full path goes
    // under the header.
    title_ = columnTitle(path_.section(u'/', -1), header);
    header->row()->addWidget(title_);
    badge_ = new KindBadge(QString(), header);
    header->row()->addWidget(badge_);
    header->row()->addStretch(1);
    column->addWidget(header);

    const ReadingColumn reading = readingColumn(this, Qt::ScrollBarAlwaysOn, 18);
    QWidget* content = reading.content;
    QVBoxLayout* stack = reading.stack;
    scroll_ = reading.scroll;
    column->addWidget(scroll_, 1);
    // Scrolled to its end, the seal section stays clear of a toast.
    stack->setContentsMargins(0, 0, 0, ToastView::coveredHeight - 28);

    shownPath_ = new PathLabel(theme::Font::secondary, theme::Color::textTertiary, content);
    shownPath_->setObjectName("reviewPath");
    shownPath_->setText(formatters::abbreviatingHome(path_, model_.homeFolder()));
    stack->addWidget(shownPath_);
    cardColumn_ = new QVBoxLayout;
    cardColumn_->setSpacing(18);
    stack->addLayout(cardColumn_);

    auto* seal = new QVBoxLayout;
    seal->setSpacing(8);
    seal->addWidget(new SectionLabel(tr("The file"), content));
    sealText_ = new TintedLabel(QString(), theme::Font::secondary, theme::Color::textSecondary, true, content);
    sealText_->setObjectName("sealText");
    seal->addWidget(sealText_);
    seal_ = new FlatButton(QString(), false, content);
    // Seal text and look are set in sync, since they depend on how many candidates are still
    // undecided.
    connect(seal_, &QPushButton::clicked, this, [this] { model_.sealFile(path_); });
    seal->addWidget(seal_, 0, Qt::AlignLeft);
    // The import list shows a file holding imported values until it is sealed or kept.
    keep_ = linkButton(tr("Keep the file as it is"), content);
    connect(keep_, &QPushButton::clicked, this, [this] { model_.keepFile(path_); });
    seal->addWidget(keep_, 0, Qt::AlignLeft);
    stack->addLayout(seal);

    for (auto signal : {&AppModel::scanResultChanged, &AppModel::quarantineItemsChanged})
        connect(&model_, signal, this, &FileReviewView::scheduleSync);
    // Run at once, not scheduled, so the view is filled before it is first shown.
    sync();
}

QList<CandidateCard*> FileReviewView::cards() const
{
    QList<CandidateCard*> out;
    for (int i = 0; i < cardColumn_->count(); ++i)
        if (auto* card = qobject_cast<CandidateCard*>(cardColumn_->itemAt(i)->widget())) out << card;
    return out;
}

void FileReviewView::scheduleSync()
{
    // A timer is already queued. A direct sync() clears pending_ in between, which turns that
    // queued call into a no-op.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void FileReviewView::sync()
{
    pending_ = false;
    const QList<ScanCandidate> candidates = model_.candidates(path_);
    const auto& result = model_.scanResult();
    badge_->setText(importTexts::secrets(candidates.size()));

    // Cards by candidate id: the ones still found keep their state.
    QHash<QString, CandidateCard*> kept;
    // Candidates with no decision in the result; with no result at all, every candidate counts
    // here.
    qsizetype pending = 0;
    for (int i = 0; i < candidates.size(); ++i) {
        const ScanCandidate& candidate = candidates[i];
        std::optional<CandidateDecision> decision;
        if (result && result->decisions.contains(candidate.id())) decision = result->decisions.value(candidate.id());
        else ++pending;
        // take() removes the card from cards_, so whatever is left there after the loop belongs to
        // candidates no longer found.
        CandidateCard* card = cards_.take(candidate.id());
        if (card) {
            card->setCandidate(candidate);
            card->setDecision(decision);
        } else {
            card = new CandidateCard(model_, context_, candidate, decision, cardColumn_->parentWidget());
            // Connected only when the card is made, so each card reports to this view once; the id
            // is captured by value.
            connect(card, &CandidateCard::imported, this, [this, id = candidate.id()] {
                // Once the imported card has shrunk to its header.
                QTimer::singleShot(0, this, [this, id] { showNextCard(id); });
            });
        }
        kept.insert(candidate.id(), card);
        // A new card is not in the layout yet (indexOf gives -1), so it is inserted here too. A
        // card found at index 2 whose candidate is now first is moved to index 0.
        if (cardColumn_->indexOf(card) != i) {
            cardColumn_->removeWidget(card);
            cardColumn_->insertWidget(i, card);
        }
    }
    for (CandidateCard* gone : std::as_const(cards_)) {
        cardColumn_->removeWidget(gone);
        // Cards whose candidates vanished are taken out of the layout now and deleted on a later
        // event-loop turn.
        gone->deleteLater();
    }
    cards_ = std::move(kept);

    // Tested at every drawing: the file may have gone meanwhile.
    const bool present = QFileInfo::exists(path_);
    seal_->setVisible(present);
    // The file's last decision raised a toast offering the seal: it comes into sight here too.
    const bool toSeal = model_.toSeal(path_);
    keep_->setVisible(toSeal);
    // showSeal is queued only when the file turns to-seal, not on every later sync, so the user's
    // scrolling is left alone afterwards.
    if (toSeal && !toSeal_) QTimer::singleShot(0, this, &FileReviewView::showSeal);
    toSeal_ = toSeal;
    // With the file gone the seal button is hidden, so its text and look are left as they were.
    if (!present) {
        sealText_->setColor(theme::Color::textTertiary);
        sealText_->setText(tr("The file is no longer at this place."));
        return;
    }
    sealText_->setColor(theme::Color::textSecondary);
    // With 2 undecided candidates this shows sealPending(2) and "Skip the rest and seal file" in
    // the plain look; with 0 it shows the handled text and the prominent look.
    sealText_->setText(pending > 0 ? importTexts::sealPending(pending) : tr(importTexts::adapted.sealHandled));
    seal_->setText(pending > 0 ? tr("Skip the rest and seal file") : tr("Seal file in quarantine"));
    const char* look = pending > 0 ? "flatButton" : "flatProminent";
    // The object name selects the stylesheet rule; Qt does not restyle on a name change, so the
    // widget is unpolished and polished again, and only when the name actually changes.
    if (seal_->objectName() != QLatin1String(look)) {
        seal_->setObjectName(look);
        seal_->style()->unpolish(seal_);
        seal_->style()->polish(seal_);
    }
}

void FileReviewView::showNextCard(const QString& importedId)
{
    // Syncing first lets the imported card take its decision and shrink before the positions are
    // read.
    sync();
    const QList<CandidateCard*> all = cards();
    const auto imported = std::find_if(all.begin(), all.end(), [&](CandidateCard* c) { return c->candidate().id() == importedId; });
    if (imported == all.end()) return;
    // The first card still to review after it, else before it.
    CandidateCard* next = nullptr;
    // Searches forward from the imported card, then wraps to the ones before it. With A, B, C
    // where B was imported and C is done, A is chosen. A card counts as open while its form is
    // visible.
    for (auto it = imported + 1; it != all.end() && !next; ++it)
        if ((*it)->form() && (*it)->form()->isVisibleTo(this)) next = *it;
    for (auto it = all.begin(); it != imported && !next; ++it)
        if ((*it)->form() && (*it)->form()->isVisibleTo(this)) next = *it;
    if (!next) return;
    // Layout is activated so the geometry is current; the bottom margin keeps the foot above the
    // strip a toast covers.
    scroll_->widget()->layout()->activate();
    scroll_->ensureWidgetVisible(next->foot(), 0, ToastView::coveredHeight);
}

void FileReviewView::showSeal()
{
    // A sync between queuing and this call may have hidden the keep link again.
    if (!keep_->isVisible()) return;
    scroll_->widget()->layout()->activate();
    scroll_->ensureWidgetVisible(keep_, 0, ToastView::coveredHeight);
}

}  // namespace vemra::views
