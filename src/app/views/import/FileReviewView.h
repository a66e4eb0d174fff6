#pragma once

#include <QHash>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class CandidateCard;
class ElidedLabel;
class FlatButton;
class KindBadge;
class PathLabel;
class ReviewContext;
class TintedLabel;

// The review of one scanned file: a card per candidate found in it, in scan
// order, then the section that seals the file into the quarantine. Cards are
// kept by candidate id while the result changes around them.
class FileReviewView : public QWidget {
    Q_OBJECT
public:
    FileReviewView(AppModel& model, QString path, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    CandidateCard* card(const QString& id) const { return cards_.value(id); }
    QList<CandidateCard*> cards() const;
    FlatButton* sealButton() const { return seal_; }
    QPushButton* keepButton() const { return keep_; }
    TintedLabel* sealText() const { return sealText_; }
    KindBadge* badge() const { return badge_; }
    // Builds and lays out the cards now (otherwise after the model's change).
    void sync();

private:
    void scheduleSync();
    // After an import, which raises a toast: the next card to review shows
    // its stored name and buttons above the strip the toast covers.
    void showNextCard(const QString& importedId);
    // The seal and its alternative above the strip a toast covers.
    void showSeal();

    AppModel& model_;
    QString path_;
    ElidedLabel* title_;
    QScrollArea* scroll_;
    KindBadge* badge_;
    PathLabel* shownPath_;
    QVBoxLayout* cardColumn_;
    std::shared_ptr<ReviewContext> context_;
    QHash<QString, CandidateCard*> cards_;
    TintedLabel* sealText_;
    FlatButton* seal_;
    QPushButton* keep_;
    bool toSeal_ = false;
    bool pending_ = false;
};

}  // namespace vemra::views
