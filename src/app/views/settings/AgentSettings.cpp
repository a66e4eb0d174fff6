#include "AgentSettings.h"

#include "../Controls.h"
#include "../Explanation.h"
#include "../TintedLabel.h"
#include "../entry/FormRow.h"
#include "SettingsTexts.h"
#include "core/Text.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vemra::views {

namespace S = SettingsTexts;

namespace {

bool blank(QChar c) { return c == u' ' || c == u'\t'; }

// Blanks and tabs only: a line break is not trimmed away but refused.
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

QWidget* padded(QWidget* content, int h, int v, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(h, v, h, v);
    layout->addWidget(content);
    return box;
}

// The next word of `text` from `at` on, blanks and tabs apart.
QString nextWord(const QString& text, qsizetype& at)
{
    while (at < text.size() && blank(text[at])) ++at;
    const qsizetype start = at;
    while (at < text.size() && !blank(text[at])) ++at;
    return text.mid(start, at - start);
}

QString lineText(const Policy::BadLine& line) { return trimmedBlanks(text::decodeLossy(line.text)); }

// A line that is no rule, in a row's fields: the kind from its first word
// when that is one, the pattern from the next word and the rest as the
// command; without a kind word the whole line is the pattern, in a deny row,
// the kind that can only close entries once the row is made a rule.
AgentSettings::EditableRule shownAs(const Policy::BadLine& line, const QUuid& id)
{
    const QString text = lineText(line);
    qsizetype at = 0;
    const std::optional<PolicyRule::Kind> kind = PolicyRule::kindFromRaw(nextWord(text, at));
    if (!kind) return {id, false, text, {}};
    const QString pattern = nextWord(text, at);
    return {id, *kind == PolicyRule::Kind::allow, pattern, trimmedBlanks(text.mid(at))};
}

AgentSettings::EditableRule shownAs(const PolicyRule& rule, const QUuid& id)
{
    return {id, rule.kind == PolicyRule::Kind::allow, rule.pattern, rule.command.value_or(QString())};
}

// What the replacement of the refused file at `path` takes away.
QString replacing(const QString& path, int rules)
{
    const QString kept = S::replacedBy(rules);
    const QFileInfo info(path);
    if (info.isSymLink()) return S::replaceLink.arg(path, QFile::symLinkTarget(path), kept);
    if (info.isFile()) return S::replaceFile.arg(path, QString::number(info.size()), kept);
    if (info.exists()) return S::replaceOther.arg(path, kept);
    return S::replaceGone.arg(path, kept);
}

}  // namespace

AgentSettings::AgentSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(14);
    pane->addWidget(new Explanation(S::agentsNote, this));

    refusal_ = new QWidget(this);
    auto* refusal = new QVBoxLayout(refusal_);
    refusal->setContentsMargins(0, 0, 0, 0);
    refusal->setSpacing(8);
    refusalText_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, refusal_);
    refusalText_->setObjectName("refusal");
    refusal->addWidget(refusalText_);
    replace_ = new FlatButton(S::replaceRulesFile, false, refusal_);
    QObject::connect(replace_, &QPushButton::clicked, this, &AgentSettings::confirmReplace);
    refusal->addWidget(replace_, 0, Qt::AlignLeft);
    refusal_->hide();
    pane->addWidget(refusal_);
    changed_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, this);
    changed_->setObjectName("fileChanged");
    changed_->hide();
    pane->addWidget(changed_);

    auto* rulesPanel = new Panel(this);
    auto* rulesColumn = new QVBoxLayout(rulesPanel);
    rulesColumn->setContentsMargins(1, 1, 1, 1);
    rulesColumn->setSpacing(0);
    rowsBox_ = new QWidget(rulesPanel);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rulesColumn->addWidget(rowsBox_);
    auto* add = new QPushButton(theme::icon(QStringLiteral("plus"), theme::color(theme::Color::textSecondary, this), 12),
                                S::addRule, rulesPanel);
    add->setObjectName("textButton");
    add->setFont(theme::font(theme::Font::secondary));
    add->setFlat(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    add->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border: none; }"));
    QObject::connect(add, &QPushButton::clicked, this, &AgentSettings::addRule);
    rulesColumn->addWidget(add);
    pane->addWidget(rulesPanel);
    writeError_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, this);
    writeError_->setObjectName("writeError");
    writeError_->hide();
    pane->addWidget(writeError_);

    auto* defaults = new QVBoxLayout;
    defaults->setSpacing(8);
    defaults->addWidget(new SectionLabel(S::defaults, this));
    auto* defaultsPanel = new Panel(this);
    auto* defaultRows = new QVBoxLayout(defaultsPanel);
    defaultRows->setContentsMargins(1, 1, 1, 1);
    defaultRows->setSpacing(0);
    const auto& builtIn = Policy::defaultRules();
    for (size_t i = 0; i < builtIn.size(); ++i) {
        if (i > 0) defaultRows->addWidget(line(Qt::Horizontal, defaultsPanel));
        auto* text = new TintedLabel(builtIn[i].line(), theme::Font::mono, theme::Color::textSecondary, false, defaultsPanel);
        defaultRows->addWidget(padded(text, 12, 7, defaultsPanel));
    }
    defaults->addWidget(defaultsPanel);
    pane->addLayout(defaults);

    auto* check = new QVBoxLayout;
    check->setSpacing(8);
    check->addWidget(new SectionLabel(S::checkRule, this));
    auto* checkPanel = new Panel(this);
    auto* checkColumn = new QVBoxLayout(checkPanel);
    checkColumn->setContentsMargins(12, 8, 12, 8);
    checkColumn->setSpacing(6);
    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(10);
    testEntry_ = plainField(S::testEntryPlaceholder, true, checkPanel);
    testCommand_ = plainField(S::testCommandPlaceholder, true, checkPanel);
    testCommand_->setText(QStringLiteral("ssh"));
    testCommand_->setFixedWidth(characterWidth(testCommand_, 13));
    result_ = new TintedLabel({}, theme::Font::bodyMedium, theme::Color::success, false, checkPanel);
    checkRow->addWidget(testEntry_, 1);
    checkRow->addWidget(testCommand_);
    checkRow->addWidget(result_);
    checkColumn->addLayout(checkRow);
    checkReason_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, checkPanel);
    checkReason_->setObjectName("checkReason");
    checkReason_->hide();
    checkColumn->addWidget(checkReason_);
    check->addWidget(checkPanel);
    pane->addLayout(check);

    // Answered as an agent would be now: by the file as it stands.
    for (QLineEdit* field : {testEntry_, testCommand_})
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { model_.reloadPolicy(); });
    QObject::connect(&model_, &AppModel::policyChanged, this, &AgentSettings::syncResult);
    QObject::connect(&model_, &AppModel::policyChanged, this, &AgentSettings::syncRefusal);
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    syncResult();
}

void AgentSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming into view, not a window brought back from the dock.
    if (!event->spontaneous()) load();
}

void AgentSettings::hideEvent(QHideEvent* event)
{
    // Closed, or left for another section: what the rows show is what the
    // user typed. Minimised, they are still being edited.
    if (!event->spontaneous()) finishAll();
    QWidget::hideEvent(event);
}

std::optional<PolicyRule> AgentSettings::rule(const EditableRule& row, QString* problem)
{
    const QString pattern = trimmedBlanks(row.pattern);
    if (pattern.isEmpty()) return std::nullopt;
    const QString command = trimmedBlanks(row.command);
    PolicyRule made{row.allow ? PolicyRule::Kind::allow : PolicyRule::Kind::deny, pattern,
                    command.isEmpty() ? std::nullopt : std::optional<QString>(command)};
    if (const std::optional<QString> why = Policy::ruleProblem(made)) {
        if (problem) *problem = *why;
        return std::nullopt;
    }
    return made;
}

void AgentSettings::load()
{
    // The file as it is now, which a hand edit may have changed meanwhile.
    model_.reloadPolicy();
    take(model_.policy());
    kept_.clear();
    changed_->hide();
    rebuildRows();
    save();
    syncRows();
    syncRefusal();
}

void AgentSettings::take(const Policy& policy)
{
    read_ = policy;
    rules_.clear();
    finished_.clear();
    saved_.clear();
    badLines_.clear();
    comments_.clear();
    QUuid last;
    for (const Policy::Line& line : policy.lines()) {
        if (const auto* comment = std::get_if<Policy::Comment>(&line)) {
            comments_[last].push_back(comment->text);
            continue;
        }
        const QUuid id = QUuid::createUuid();
        if (const auto* bad = std::get_if<Policy::BadLine>(&line)) {
            rules_.push_back(shownAs(*bad, id));
            badLines_.insert(id, *bad);
        } else {
            const PolicyRule& r = std::get<PolicyRule>(line);
            rules_.push_back(shownAs(r, id));
            saved_.insert(id, r);
        }
        finished_.insert(id, rules_.back());
        last = id;
    }
}

bool AgentSettings::asRead(const EditableRule& row) const
{
    const auto bad = badLines_.constFind(row.id);
    return bad != badLines_.constEnd() && row == shownAs(*bad, row.id);
}

Policy AgentSettings::written(QHash<QUuid, PolicyRule>& saving) const
{
    Policy next;
    // Comments and blank lines keep their places among the lines around them.
    const auto comments = [&](const QUuid& after) {
        for (const QByteArray& text : comments_.value(after))
            next.comments.push_back({text, next.rules.size() + next.badLines.size()});
    };
    comments(QUuid());
    for (const EditableRule& row : rules_) {
        const auto finished = finished_.constFind(row.id);
        const bool hasFinished = finished != finished_.constEnd() && !asRead(*finished);
        if (std::optional<PolicyRule> r = hasFinished ? rule(*finished) : std::nullopt) {
            saving.insert(row.id, *r);
            next.rules.push_back(std::move(*r));
        } else if (const auto bad = badLines_.constFind(row.id); bad != badLines_.constEnd()) {
            // Only its remove button, or the row made a rule, takes the
            // line away: what it was meant to say is not for us to guess.
            Policy::BadLine line = *bad;
            line.after = next.rules.size();
            next.badLines.push_back(std::move(line));
        } else if (const auto kept = saved_.constFind(row.id); kept != saved_.constEnd()) {
            // Only its remove button takes a saved rule away: an edit the
            // file cannot hold, or a pattern blanked, leaves it standing.
            next.rules.push_back(*kept);
        }
        comments(row.id);
    }
    return next;
}

void AgentSettings::settle(const QHash<QUuid, PolicyRule>& saving)
{
    saved_.insert(saving);
    for (auto it = saving.constBegin(); it != saving.constEnd(); ++it) badLines_.remove(it.key());
}

void AgentSettings::showFailure(const std::optional<QString>& failure)
{
    writeError_->setText(failure ? S::notSaved.arg(*failure) : QString());
    writeError_->setVisible(failure.has_value());
}

void AgentSettings::save()
{
    // None of the file was read: writing over it would drop what it holds.
    // Only replacing it, once the user has said so, does.
    if (read_.fileRefused) return;
    QHash<QUuid, PolicyRule> saving;
    const Policy next = written(saving);
    // A row's rule counts as saved once the file holds it, not before.
    if (next.sameLines(read_)) {
        settle(saving);
        syncRows();
        return;
    }
    write(next, saving, false);
}

void AgentSettings::write(const Policy& next, const QHash<QUuid, PolicyRule>& saving, bool replaceRefused)
{
    const AppModel::PolicySave done = model_.savePolicy(next, read_, replaceRefused);
    if (done.changed) {
        reloadKeeping();
        return;
    }
    if (!done.failure) {
        settle(saving);
        read_ = done.written;
        changed_->hide();
    }
    showFailure(done.failure);
    syncRows();
}

void AgentSettings::reloadKeeping()
{
    // Where the user was: the same field of the same row, once rebuilt.
    const QWidget* focus = QApplication::focusWidget();
    std::optional<size_t> focusRow;
    int focusField = 0;
    for (size_t i = 0; i < rows_.size() && i < rules_.size(); ++i) {
        if (!focus || !rows_[i].box->isAncestorOf(focus)) continue;
        focusRow = i;
        focusField = focus == rows_[i].pattern ? 1 : focus == rows_[i].command ? 2 : 0;
    }
    const bool focusInRows = focus && rowsBox_->isAncestorOf(focus);

    // Each row with the line it was read from (none: added since), and
    // whether it holds a change the file does not.
    struct Old {
        EditableRule typed;
        std::optional<Policy::Line> line;
        bool changed;
    };
    std::vector<Old> old;
    for (const EditableRule& r : rules_) {
        Old o{r, std::nullopt, true};
        if (const auto bad = badLines_.constFind(r.id); bad != badLines_.constEnd()) {
            o.line = *bad;
            o.changed = r != shownAs(*bad, r.id);
        } else if (const auto rule = saved_.constFind(r.id); rule != saved_.constEnd()) {
            o.line = *rule;
            o.changed = r != shownAs(*rule, r.id);
        }
        old.push_back(std::move(o));
    }

    take(model_.policy());
    kept_.clear();
    // A row's change goes back into the row of its line where the file still
    // has that line, not saved; a row whose line is gone, or one added, comes
    // after the file's rows. All rows get new ids: an edit of the rows as
    // they were ends nothing here.
    const auto sameLine = [this](const QUuid& id, const Policy::Line& line) {
        if (const auto* bad = std::get_if<Policy::BadLine>(&line)) {
            const auto it = badLines_.constFind(id);
            return it != badLines_.constEnd() && it->text == bad->text;
        }
        const auto* rule = std::get_if<PolicyRule>(&line);
        const auto it = saved_.constFind(id);
        return rule && it != saved_.constEnd() && *it == *rule;
    };
    std::vector<bool> used(rules_.size());
    std::vector<EditableRule> added;
    std::optional<QUuid> focusNow;
    for (size_t k = 0; k < old.size(); ++k) {
        const Old& o = old[k];
        std::optional<size_t> at;
        for (size_t j = 0; o.line && j < rules_.size() && !at; ++j)
            if (!used[j] && sameLine(rules_[j].id, *o.line)) at = j;
        if (at) used[*at] = true;
        QUuid id = at ? rules_[*at].id : QUuid();
        if (o.changed) {
            EditableRule row = o.typed;
            row.id = at ? id : QUuid::createUuid();
            id = row.id;
            if (at)
                rules_[*at] = row;
            else
                added.push_back(row);
            kept_.insert(id);
        }
        if (focusRow == k && !id.isNull()) focusNow = id;
    }
    rules_.insert(rules_.end(), added.begin(), added.end());

    rebuildRows();
    syncRows();
    syncRefusal();
    showFailure(std::nullopt);
    changed_->setText(kept_.isEmpty() ? S::fileChanged : S::fileChangedKept);
    changed_->show();
    if (!isVisible() || !focusInRows) return;
    rebuilding_ = true;
    QWidget* target = rowsBox_;
    for (size_t i = 0; focusNow && i < rows_.size(); ++i) {
        if (rules_[i].id != *focusNow) continue;
        target = focusField == 1 ? static_cast<QWidget*>(rows_[i].pattern)
                 : focusField == 2 ? static_cast<QWidget*>(rows_[i].command)
                                   : static_cast<QWidget*>(rows_[i].kind);
    }
    target->setFocus();
    rebuilding_ = false;
}

void AgentSettings::confirmReplace()
{
    if (replaceConfirm_) return;
    // The rows as they show are what the new file holds.
    for (const EditableRule& r : rules_) finished_.insert(r.id, r);
    syncRows();
    QHash<QUuid, PolicyRule> saving;
    const Policy next = written(saving);
    replaceConfirm_ = openDestructiveQuestion(this, S::replaceQuestion, replacing(model_.paths().policy(), int(next.rules.size())),
                                              S::replaceButton, "replaceRulesConfirmation", [this] { replaceRefused(); });
}

void AgentSettings::replaceRefused()
{
    QHash<QUuid, PolicyRule> saving;
    const Policy next = written(saving);
    write(next, saving, true);
}

void AgentSettings::finish(const QUuid& id)
{
    if (const EditableRule* r = find(id)) {
        finished_.insert(id, *r);
        save();
    }
}

bool AgentSettings::unfinished(const EditableRule& row) const
{
    const auto it = finished_.constFind(row.id);
    return it == finished_.constEnd() || *it != row;
}

void AgentSettings::finishAll()
{
    // Nothing being typed, nothing to write: the file may have been changed
    // since by other means.
    if (std::none_of(rules_.begin(), rules_.end(), [this](const EditableRule& r) { return unfinished(r); })) return;
    for (const EditableRule& r : rules_) finished_.insert(r.id, r);
    save();
}

void AgentSettings::cancel()
{
    std::vector<EditableRule> kept;
    for (const EditableRule& r : rules_)
        if (const auto it = finished_.constFind(r.id); it != finished_.constEnd()) kept.push_back(*it);
    if (kept == rules_) return;
    rules_ = std::move(kept);
    rebuildRows();
    syncRows();
}

void AgentSettings::focusMoved(QWidget* now)
{
    // Only a move within this window ends an edit: another window brought to
    // the front, or a menu opened over the row, leaves it being typed.
    if (rebuilding_ || !now || now->window() != window()) return;
    // Ids, not rows: a save that finds the file changed rebuilds the rows.
    QList<QUuid> ending;
    for (size_t i = 0; i < rows_.size() && i < rules_.size(); ++i)
        if (!rows_[i].box->isAncestorOf(now) && unfinished(rules_[i])) ending << rules_[i].id;
    for (const QUuid& id : ending)
        if (find(id)) finish(id);
}

AgentSettings::EditableRule* AgentSettings::find(const QUuid& id)
{
    for (EditableRule& r : rules_)
        if (r.id == id) return &r;
    return nullptr;
}

void AgentSettings::addRule()
{
    rules_.push_back({QUuid::createUuid(), true, {}, {}});
    rebuildRows();
    syncRows();
    rows_.back().pattern->setFocus();
}

void AgentSettings::removeRule(QUuid id)
{
    // `id` is a copy: a caller's reference into the rows would move with them.
    // Its comments stay where they were: after the row before it.
    const auto it = std::find_if(rules_.begin(), rules_.end(), [&](const EditableRule& r) { return r.id == id; });
    if (it != rules_.end() && comments_.contains(id))
        comments_[it == rules_.begin() ? QUuid() : std::prev(it)->id].append(comments_.take(id));
    std::erase_if(rules_, [&](const EditableRule& r) { return r.id == id; });
    finished_.remove(id);
    saved_.remove(id);
    badLines_.remove(id);
    rebuildRows();
    save();
    syncRows();
}

void AgentSettings::setAllow(const QUuid& id, bool allow)
{
    if (EditableRule* r = find(id)) {
        r->allow = allow;
        syncRows();
        finish(id);
    }
}

void AgentSettings::rebuildRows()
{
    rows_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const EditableRule& r : rules_) {
        const QUuid id = r.id;
        auto* box = new QWidget(rowsBox_);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(10, 6, 10, 6);
        column->setSpacing(4);
        auto* fields = new QHBoxLayout;
        fields->setSpacing(8);
        Row row{};
        row.box = box;
        row.kind = new DropdownMenu(box);
        row.kind->setFixedWidth(92);
        row.kind->items = [this, id] {
            return std::vector<MenuItem>{{S::allow, false, [this, id] { setAllow(id, true); }},
                                         {S::deny, false, [this, id] { setAllow(id, false); }}};
        };
        row.pattern = plainField(S::patternPlaceholder, true, box);
        row.pattern->setText(r.pattern);
        row.command = plainField(S::anyCommand, true, box);
        row.command->setText(r.command);
        row.command->setFixedWidth(characterWidth(row.command, 16));
        row.remove = new IconButton(QStringLiteral("xmark"), S::removeRule, theme::Color::textSecondary, box);
        QObject::connect(row.remove, &QPushButton::clicked, this, [this, id] { removeRule(id); });
        QObject::connect(row.pattern, &QLineEdit::textEdited, this, [this, id](const QString& text) {
            if (EditableRule* e = find(id)) e->pattern = text, syncRows();
        });
        QObject::connect(row.command, &QLineEdit::textEdited, this, [this, id](const QString& text) {
            if (EditableRule* e = find(id)) e->command = text, syncRows();
        });
        for (QLineEdit* field : {row.pattern, row.command})
            QObject::connect(field, &QLineEdit::returnPressed, this, [this, id] { finish(id); });
        fields->addWidget(row.kind);
        fields->addWidget(row.pattern, 1);
        fields->addWidget(row.command);
        fields->addWidget(row.remove);
        column->addLayout(fields);
        row.problem = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, box);
        row.problem->hide();
        column->addWidget(row.problem);
        rowsLayout_->addWidget(box);
        rowsLayout_->addWidget(line(Qt::Horizontal, rowsBox_));
        rows_.push_back(row);
    }
}

void AgentSettings::syncRows()
{
    for (size_t i = 0; i < rows_.size() && i < rules_.size(); ++i) {
        const EditableRule& r = rules_[i];
        rows_[i].kind->setValue(r.allow ? S::allow : S::deny);
        QString problem;
        const bool savable = rule(r, &problem).has_value();
        const auto bad = badLines_.constFind(r.id);
        if (kept_.contains(r.id) && unfinished(r) && savable)
            problem = S::keptUnsaved;
        else if (bad != badLines_.constEnd() && asRead(r))
            problem = S::badLine.arg(bad->fault);
        else if (bad != badLines_.constEnd())
            problem = savable ? QString()
                              : S::badLineStands.arg(problem.isEmpty() ? S::noPattern : problem,
                                                     text::escapedControls(lineText(*bad)));
        else if (const auto kept = saved_.constFind(r.id); !savable && kept != saved_.constEnd())
            problem = S::savedRuleStands.arg(problem.isEmpty() ? S::noPattern : problem, kept->line());
        else if (!problem.isEmpty())
            problem = S::notSaved.arg(problem);
        rows_[i].problem->setText(problem);
        rows_[i].problem->setVisible(!problem.isEmpty());
    }
}

std::optional<QString> AgentSettings::result() const
{
    if (testEntry_->text().isEmpty()) return std::nullopt;
    // A line that is no rule, or a file refused, refuses agents every entry.
    if (model_.policy().problem) return S::refused;
    // As typed: the checker meets what an agent's request would carry.
    const QString command = testCommand_->text();
    const bool allowed =
        model_.policy().decision(testEntry_->text(), command.isEmpty() ? std::nullopt : std::optional(command)).allowed;
    return allowed ? S::allowed : S::denied;
}

void AgentSettings::syncRefusal()
{
    const Policy& policy = model_.policy();
    refusal_->setVisible(policy.fileRefused);
    if (!policy.fileRefused) return;
    refusalText_->setText(S::fileRefused.arg(policy.problem.value_or(QString())));
    // A folder in its place is not the vault's to remove.
    const QFileInfo info(model_.paths().policy());
    replace_->setVisible(info.isSymLink() || !info.isDir());
}

void AgentSettings::syncResult()
{
    const std::optional<QString> shown = result();
    result_->setVisible(shown.has_value());
    result_->setText(shown.value_or(QString()));
    result_->setColor(shown == S::allowed ? theme::Color::success : theme::Color::danger);
    const bool refused = shown == S::refused;
    checkReason_->setText(refused ? S::checkRefused.arg(model_.policy().problem.value_or(QString())) : QString());
    checkReason_->setVisible(refused);
}

}  // namespace vemra::views
