#pragma once

#include "core/EntryName.h"

#include <QWidget>

namespace vemra {
class AppModel;
}

namespace vemra::views {

class SecretSection;

// An entry's secret beside its row in the list, for a reveal asked for there
// while the detail shows another entry: what was revealed shows, with its
// countdown, and the selection stays as it is. It closes on Escape, on a
// click elsewhere, or when the entry goes.
class RevealPopup : public QWidget {
    Q_OBJECT
public:
    RevealPopup(AppModel& model, EntryName entry, QWidget* parent);

    const EntryName& entry() const { return entry_; }
    SecretSection* section() const { return section_; }
    // Shows it under `row` (in global coordinates), or above it where the
    // screen has no room below.
    void showBeside(const QRect& row);

    static constexpr int width = 380;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppModel& model_;
    EntryName entry_;
    SecretSection* section_;
};

}  // namespace vemra::views
