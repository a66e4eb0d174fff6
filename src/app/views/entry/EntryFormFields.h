#pragma once

#include "FormRow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vemra {
class EntryDraft;
}

namespace vemra::views {

class DropdownMenu;

// The rows that ask what a new entry is, kind by kind, each written straight
// into the draft. They hold nothing of their own; a host places them in its
// own column and owns the draft.
class EntryFormFields : public QWidget {
    Q_OBJECT
public:
    explicit EntryFormFields(EntryDraft& draft, QWidget* parent = nullptr);

    // When set, the access-key rows offer "Import CSV…", which calls it.
    void setImportAction(std::function<void()> action);
    // The first text field of the kind's rows, if it has one.
    QWidget* primaryField() const { return primary_; }
    // Rebuilds the rows now (otherwise on the draft's changes).
    void rebuild();

    static QString secretHelp(int serverSecret);
    static inline const char* serviceExample = "github.com";

private:
    void sync();
    QLineEdit* bind(FormRow* row, const QString& placeholder, bool mono, std::function<QString()> read,
                    std::function<void(const QString&)> write, bool primary = false);
    FormRow* addRow(const QString& label);
    void addDivider();
    void serverRows();
    void chooseKeyFile();

    EntryDraft& draft_;
    std::function<void()> importAction_;
    QVBoxLayout* column_;
    QPointer<QWidget> primary_;
    struct Binding {
        QLineEdit* field;
        std::function<QString()> read;
    };
    std::vector<Binding> bindings_;
    DropdownMenu* serverMenu_ = nullptr;
    DropdownMenu* secretMenu_ = nullptr;
    DropdownMenu* keyMenu_ = nullptr;
    QLabel* resolvedLine_ = nullptr;
    bool focusPrimaryAfterRebuild_ = false;
};

}  // namespace vemra::views
