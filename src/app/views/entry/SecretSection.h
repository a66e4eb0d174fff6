#pragma once

#include "app/views/SecretTextEdit.h"
#include "core/EntryName.h"
#include "core/Secret.h"

#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QTimer;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class FlatButton;
class IconButton;
class RecoveryCodesView;
class SecretText;
class TintedLabel;

// "Copied. Clears in N s" and "Hides in N s", counted on the model's clock;
// the only part of the pane that repaints every second.
class SecretStatusLine : public QWidget {
    Q_OBJECT
public:
    SecretStatusLine(AppModel& model, EntryName entry, QWidget* parent = nullptr);
    void setEditing(bool editing);
    // Re-reads the deadlines against the model's now.
    void tick();
    QLabel* copied() const { return copiedText_; }
    QLabel* hides() const { return hidesText_; }
    // Whole seconds from now to the deadline, rounded up; none when it has passed.
    static std::optional<qint64> remaining(const QDateTime& now, const QDateTime& deadline);

private:
    AppModel& model_;
    EntryName entry_;
    bool editing_ = false;
    QWidget* copiedPart_;
    QLabel* copiedText_;
    QWidget* hidesPart_;
    QLabel* hidesText_;
    QTimer* timer_;
};

// The entry's secret: masked, revealed (as text or as recovery codes) or in
// its editor, with reveal, hide, edit and copy, and the status line under it.
class SecretSection : public QWidget {
    Q_OBJECT
public:
    SecretSection(AppModel& model, EntryName entry, bool recoveryCodes, QWidget* parent = nullptr);
    ~SecretSection() override;

    IconButton* revealButton() const { return reveal_; }
    IconButton* hideButton() const { return hide_; }
    IconButton* editButton() const { return edit_; }
    IconButton* copyButton() const { return copy_; }
    QLabel* mask() const { return mask_; }
    SecretText* text() const { return text_; }
    // Under a large secret's shown part: how much more there is.
    TintedLabel* more() const { return more_; }
    SecretTextEdit* editor() const { return editor_; }
    RecoveryCodesView* codes() const { return codes_; }
    SecretStatusLine* statusLine() const { return status_; }
    FlatButton* saveButton() const { return save_; }
    FlatButton* cancelButton() const { return cancel_; }
    bool editing() const { return editing_; }

    void startEditing();
    void save();
    void cancelEditing();
    // Where the countdown may leave the screen with the section (the card
    // beside a row, which the confirmation closes), a copy of the secret is
    // announced in a toast, as the list's own Copy is.
    void setCopiesAnnounced(bool announced) { copiesAnnounced_ = announced; }

    static inline const QString maskText = QString(18, QChar(0x2022));
    // What a reveal shows of a secret, and the most the editor takes: a few
    // screens, so a huge note never stalls the window. Copy takes it whole.
    static constexpr qsizetype shownBytes = 64 * 1024;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void closeEditor();
    void arrangeEditBar();
    void copySecret();

    AppModel& model_;
    EntryName entry_;
    bool recovery_;
    bool copiesAnnounced_ = false;
    bool editing_ = false;
    QLabel* mask_;
    SecretText* text_;
    TintedLabel* more_;
    // The revealed secret `text_` shows, so it is decoded again only when it changes.
    std::optional<Secret> shown_;
    RecoveryCodesView* codes_ = nullptr;
    SecretTextEdit* editor_;
    QWidget* actions_;
    IconButton* reveal_;
    IconButton* hide_;
    IconButton* edit_;
    IconButton* copy_;
    QWidget* editDivider_;
    QWidget* editBar_;
    QGridLayout* bar_;
    TintedLabel* help_;
    bool stacked_ = false;
    FlatButton* cancel_;
    FlatButton* save_;
    SecretStatusLine* status_;
};

}  // namespace vemra::views
