#pragma once

#include <QWidget>

class QLabel;

namespace vemra {
class EntryDraft;
}

namespace vemra::views {

class DropdownMenu;

// The six kinds of entry in a menu, with the chosen kind's help line under it.
class KindPicker : public QWidget {
    Q_OBJECT
public:
    explicit KindPicker(EntryDraft& draft, QWidget* parent = nullptr);
    DropdownMenu* menu() const { return menu_; }
    QLabel* help() const { return help_; }

    static QString helpLine(int kind);

private:
    void sync();

    EntryDraft& draft_;
    DropdownMenu* menu_;
    QLabel* help_;
};

}  // namespace vemra::views
