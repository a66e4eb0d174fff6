#pragma once

#include "app/AppModel.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace vemra::views {

class DropdownMenu;
class IconButton;
class TintedLabel;

// The Agents section: the user's allow/deny rules as editable rows, the
// built-in rules after them, and a checker. Every change that alters the
// stored rules saves them through the model at once. A row the rules file
// could not hold as typed (a blank inside a field, a line break or another
// control character, a pattern that names nothing) is left out of the save,
// like a blank one, and says why; so what is saved always reads back as the
// rules the checker uses.
class AgentSettings : public QWidget {
    Q_OBJECT
public:
    struct EditableRule {
        QUuid id;
        bool allow = true;
        QString pattern;  // as typed
        QString command;  // as typed; empty: any command
        bool operator==(const EditableRule&) const = default;
    };
    struct Row {
        DropdownMenu* kind;
        QLineEdit* pattern;
        QLineEdit* command;
        IconButton* remove;
        TintedLabel* problem;
    };

    explicit AgentSettings(AppModel& model, QWidget* parent = nullptr);

    // The rule a row stands for, or why the file could not hold it; none for
    // a row without a pattern.
    static std::optional<PolicyRule> rule(const EditableRule& row, QString* problem = nullptr);

    const std::vector<EditableRule>& rules() const { return rules_; }
    const std::vector<Row>& rows() const { return rows_; }
    void addRule();
    void removeRule(const QUuid& id);
    void setAllow(const QUuid& id, bool allow);
    QLineEdit* testEntryField() const { return testEntry_; }
    QLineEdit* testCommandField() const { return testCommand_; }
    // "allowed" or "denied", or none while the entry field is empty.
    std::optional<QString> result() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void save();
    void changed();
    void rebuildRows();
    void syncRows();
    void syncResult();
    EditableRule* find(const QUuid& id);

    AppModel& model_;
    std::vector<EditableRule> rules_;
    std::vector<Row> rows_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    QLineEdit* testEntry_;
    QLineEdit* testCommand_;
    TintedLabel* result_;
};

}  // namespace vemra::views
