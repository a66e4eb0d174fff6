#pragma once

#include "app/AppModel.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vemra::views {

class DropdownMenu;
class IconButton;
class TintedLabel;

// The Agents section: the user's allow/deny rules as editable rows, the
// built-in rules after them, and a checker. A row is saved through the model
// when its edit is finished: Return in one of its fields, the focus moving on
// to another part of the window, its kind chosen, or the pane closing with
// it (another section, the window closed, Ctrl+W, Quit). Until then the rules
// file keeps the rule last saved for the row (a new row: none), so a pattern
// half typed never decides what an agent may do; Escape drops what is being
// typed (cancel()). A finished edit the rules file could not hold as typed (a
// blank inside a field, a line break or another control character, a pattern
// that names nothing), or a blanked pattern, is not saved either: the row
// says why, and the rule last saved for it stays in its place. So only a
// row's remove button takes a saved rule away, no way of leaving the pane
// lets agents through a deny, and what is saved always reads back as the
// rules the checker uses.
//
// Nothing is written over a rules file that could not be read whole. A line
// of it that is no rule shows as a row marked with its fault and goes back
// into the file as it stands until the row is made a rule or removed;
// comments and blank lines go back in their places too. A file refused as a
// whole (a link, a folder, a pipe, too large, unreadable) shows the reader's
// message, and edits save nothing until the user, told what goes, has it
// replaced by the rules shown.
//
// A save writes only over the file as the pane last read it: one changed
// since (an editor's save, say) is left as it is, and the rows then show it
// as it now is, each change not saved kept in its row, marked, for the user
// to look at and finish again (a removal is not kept: the line shows again).
// While the file holds a line that is no rule or is refused, the checker
// answers as agents are answered: refused, with the reader's message.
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
        QWidget* box;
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

    // The rows as typed.
    const std::vector<EditableRule>& rules() const { return rules_; }
    const std::vector<Row>& rows() const { return rows_; }
    void addRule();
    void removeRule(QUuid id);
    // Choosing a row's kind finishes its edit.
    void setAllow(const QUuid& id, bool allow);
    // Drops every edit not finished: a row never finished goes, the others
    // show again as they were last finished. Nothing is written.
    void cancel();
    // Why the last save could not be written, until one is.
    TintedLabel* writeError() const { return writeError_; }
    // Shown while the rules file is refused as a whole: the reader's
    // message, and the way to replace the file (not offered for a folder).
    TintedLabel* refusal() const { return refusalText_; }
    QPushButton* replaceButton() const { return replace_; }
    // Asks before the refused file is replaced, saying what goes; open
    // until answered.
    void confirmReplace();
    QMessageBox* replaceConfirmation() const { return replaceConfirm_; }
    QLineEdit* testEntryField() const { return testEntry_; }
    QLineEdit* testCommandField() const { return testCommand_; }
    // "allowed", "denied" or "refused", or none while the entry field is empty.
    std::optional<QString> result() const;
    // Why the answer is "refused", while it is.
    TintedLabel* checkReason() const { return checkReason_; }
    // Says that a save found the file changed since it was read.
    TintedLabel* fileChanged() const { return changed_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    // Rows for the lines of `policy`, the file as read.
    void take(const Policy& policy);
    void save();
    // `next` written over the file as read; `saving` as written() gave it.
    void write(const Policy& next, const QHash<QUuid, PolicyRule>& saving, bool replaceRefused);
    // The file found changed: its lines as rows, with the changes the rows
    // held and the file did not kept in them, not saved.
    void reloadKeeping();
    // The file the rows stand for: each row's finished rule, or while it has
    // none, the line or rule the file last held for it. `saving` gets the
    // rules rows would have saved anew.
    Policy written(QHash<QUuid, PolicyRule>& saving) const;
    // The file holds `saving`: those rows' rules count as saved.
    void settle(const QHash<QUuid, PolicyRule>& saving);
    void showFailure(const std::optional<QString>& failure);
    void replaceRefused();
    // A row of a line that is no rule, as the line was read.
    bool asRead(const EditableRule& row) const;
    // The row's edit is done: it is saved as it stands.
    void finish(const QUuid& id);
    void finishAll();
    bool unfinished(const EditableRule& row) const;
    void focusMoved(QWidget* now);
    void rebuildRows();
    void syncRows();
    void syncResult();
    void syncRefusal();
    EditableRule* find(const QUuid& id);

    AppModel& model_;
    // The file as the rows were read from it (or last written): what a save
    // may replace.
    Policy read_;
    std::vector<EditableRule> rules_;
    // Each row as its edit was last finished; what is saved.
    QHash<QUuid, EditableRule> finished_;
    // The rule each row last had saved, which stands while its edit cannot.
    QHash<QUuid, PolicyRule> saved_;
    // The line of the file that is no rule for which a row stands, written
    // back as it is until the row is saved as a rule.
    QHash<QUuid, Policy::BadLine> badLines_;
    // The comments and blank lines after each row, in file order; the null
    // id holds those before the first.
    QHash<QUuid, QList<QByteArray>> comments_;
    // Rows holding a change kept when the file was found changed.
    QSet<QUuid> kept_;
    // Focus moved by the rows being rebuilt ends no edit.
    bool rebuilding_ = false;
    std::vector<Row> rows_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    QLineEdit* testEntry_;
    QLineEdit* testCommand_;
    TintedLabel* result_;
    TintedLabel* checkReason_;
    TintedLabel* writeError_;
    TintedLabel* changed_;
    QWidget* refusal_;
    TintedLabel* refusalText_;
    QPushButton* replace_;
    QPointer<QMessageBox> replaceConfirm_;
};

}  // namespace vemra::views
