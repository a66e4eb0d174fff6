#pragma once

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace vemra {
class Scheduler;
}

namespace vemra::views {

// "Copied. Clears in N s" under a Copy button that copies what no entry
// holds (a passphrase made here), as the entry's own copy says it, counted
// down on the model's clock and gone once the clipboard is cleared. Its
// line stays, empty, while there is nothing to say.
class CopiedNote : public QWidget {
    Q_OBJECT
public:
    CopiedNote(std::shared_ptr<Scheduler> clock, QWidget* parent = nullptr);

    // Shows the note until `seconds` from now.
    void start(int seconds);
    // Re-reads the time left.
    void tick();
    // The note; hidden while there is nothing to say.
    QLabel* text() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintMark();

    std::shared_ptr<Scheduler> clock_;
    std::optional<QDateTime> until_;
    QLabel* mark_;
    QLabel* text_;
    QTimer* timer_;
};

}  // namespace vemra::views
