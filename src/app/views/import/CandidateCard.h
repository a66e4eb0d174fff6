#pragma once

#include "app/Scheduler.h"
#include "app/views/SecretLineEdit.h"
#include "app/views/TintedLabel.h"
#include "app/views/settings/ElidedLabel.h"
#include "core/scan/results/ScanCandidate.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vemra {
class AppModel;
class EntryDraft;
}  // namespace vemra

namespace vemra::views {

class DropdownMenu;
class EntryFormFields;
class FlatButton;
class NamePreview;
class ReviewContext;

// One candidate of a file under review: what was found and where, and while
// it is undecided a small entry form that imports it or skips it. The draft
// is filled once, when the card is made; a decided card shrinks to its header,
// which then shows the outcome. Everything shown from the file is plain text.
class CandidateCard : public QWidget {
    Q_OBJECT
public:
    CandidateCard(AppModel& model, std::shared_ptr<ReviewContext> context, const ScanCandidate& candidate,
                  const std::optional<CandidateDecision>& decision, QWidget* parent = nullptr);
    ~CandidateCard() override;

    void setDecision(const std::optional<CandidateDecision>& decision);
    // The same finding from a later scan: what it shows of the value and of
    // the lines around it follows; the form keeps what the user made of it.
    void setCandidate(const ScanCandidate& candidate);
    const ScanCandidate& candidate() const { return candidate_; }
    bool canImport() const;
    bool fromImage() const;

    EntryDraft& draft() const { return *draft_; }
    FlatButton* importButton() const { return import_; }
    FlatButton* skipButton() const { return skip_; }
    SecretLineEdit* valueField() const { return valueField_; }
    QLabel* outcome() const { return outcome_; }
    QWidget* form() const { return form_; }
    // The stored name and the Skip and Import buttons, at the card's foot.
    QWidget* foot() const { return foot_; }

Q_SIGNALS:
    // The candidate became an entry.
    void imported();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void loadValue();
    void accept();
    void sync();
    void clearValue();
    // A line edit of the form has the keyboard focus.
    bool typingInForm() const;
    void showQuestions();
    void showMasked();
    void arrangeHeader();

    AppModel& model_;
    std::shared_ptr<ReviewContext> context_;
    ScanCandidate candidate_;
    std::optional<CandidateDecision> decision_;
    EntryDraft* draft_;
    bool busy_ = false;
    QVBoxLayout* column_;
    QWidget* header_;
    QHBoxLayout* headerTop_;
    QHBoxLayout* headerBottom_;
    QList<QWidget*> headerBadges_;
    // The line and the mask: beside the badges, or under them in a narrow column.
    QList<QWidget*> headerMoving_;
    bool headerStacked_ = false;
    bool headerArranged_ = false;
    bool awaitingRelease_ = false;
    ElidedLabel* masked_;
    ElidedLabel* outcome_;
    TintedLabel* contextLines_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* questions_ = nullptr;
    QVBoxLayout* questionList_ = nullptr;
    QStringList shownQuestions_;
    DropdownMenu* kindMenu_ = nullptr;
    EntryFormFields* fields_ = nullptr;
    QPointer<SecretLineEdit> valueField_;
    // Masks the value again once it has been in clear for the reveal time.
    std::shared_ptr<Scheduler::Handle> concealing_;
    QLineEdit* description_ = nullptr;
    NamePreview* namePreview_ = nullptr;
    QWidget* foot_ = nullptr;
    FlatButton* skip_ = nullptr;
    FlatButton* import_ = nullptr;
};

}  // namespace vemra::views
