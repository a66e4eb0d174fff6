#include "AgentSettings.h"

#include "../Controls.h"
#include "../Explanation.h"
#include "../TintedLabel.h"
#include "../entry/FormRow.h"
#include "SettingsTexts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vemra::views {

namespace S = SettingsTexts;

namespace {

// Blanks and tabs only: a line break is not trimmed away but refused.
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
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

}  // namespace

AgentSettings::AgentSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(14);
    pane->addWidget(new Explanation(S::agentsNote, this));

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
    auto* checkRow = new QHBoxLayout(checkPanel);
    checkRow->setContentsMargins(12, 8, 12, 8);
    checkRow->setSpacing(10);
    testEntry_ = plainField(S::testEntryPlaceholder, true, checkPanel);
    testCommand_ = plainField(S::testCommandPlaceholder, true, checkPanel);
    testCommand_->setText(QStringLiteral("ssh"));
    testCommand_->setFixedWidth(characterWidth(testCommand_, 13));
    result_ = new TintedLabel({}, theme::Font::bodyMedium, theme::Color::success, false, checkPanel);
    checkRow->addWidget(testEntry_, 1);
    checkRow->addWidget(testCommand_);
    checkRow->addWidget(result_);
    check->addWidget(checkPanel);
    pane->addLayout(check);

    for (QLineEdit* field : {testEntry_, testCommand_})
        QObject::connect(field, &QLineEdit::textChanged, this, &AgentSettings::syncResult);
    QObject::connect(&model_, &AppModel::policyChanged, this, &AgentSettings::syncResult);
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
    rules_.clear();
    finished_.clear();
    saved_.clear();
    for (const PolicyRule& r : model_.policy().rules) {
        rules_.push_back({QUuid::createUuid(), r.kind == PolicyRule::Kind::allow, r.pattern, r.command.value_or(QString())});
        finished_.insert(rules_.back().id, rules_.back());
        saved_.insert(rules_.back().id, r);
    }
    rebuildRows();
    save();
    syncRows();
}

void AgentSettings::save()
{
    std::vector<PolicyRule> list;
    QHash<QUuid, PolicyRule> saving;
    for (const EditableRule& row : rules_) {
        const auto it = finished_.constFind(row.id);
        if (std::optional<PolicyRule> r = it != finished_.constEnd() ? rule(*it) : std::nullopt) {
            saving.insert(row.id, *r);
            list.push_back(std::move(*r));
        } else if (const auto kept = saved_.constFind(row.id); kept != saved_.constEnd()) {
            // Only its remove button takes a saved rule away: an edit the
            // file cannot hold, or a pattern blanked, leaves it standing.
            list.push_back(*kept);
        }
    }
    // A row's rule counts as saved once the file holds it, not before.
    if (list == model_.policy().rules) {
        saved_.insert(saving);
        return;
    }
    const std::optional<QString> failure = model_.savePolicy(list);
    if (!failure) saved_.insert(saving);
    writeError_->setText(failure ? S::notSaved.arg(*failure) : QString());
    writeError_->setVisible(failure.has_value());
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
    if (!now || now->window() != window()) return;
    for (size_t i = 0; i < rows_.size() && i < rules_.size(); ++i)
        if (!rows_[i].box->isAncestorOf(now) && unfinished(rules_[i])) finish(rules_[i].id);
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
    std::erase_if(rules_, [&](const EditableRule& r) { return r.id == id; });
    finished_.remove(id);
    saved_.remove(id);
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
        if (const auto kept = saved_.constFind(r.id); !savable && kept != saved_.constEnd())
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
    // As typed: the checker meets what an agent's request would carry.
    const QString command = testCommand_->text();
    const bool allowed =
        model_.policy().decision(testEntry_->text(), command.isEmpty() ? std::nullopt : std::optional(command)).allowed;
    return allowed ? S::allowed : S::denied;
}

void AgentSettings::syncResult()
{
    const std::optional<QString> shown = result();
    result_->setVisible(shown.has_value());
    result_->setText(shown.value_or(QString()));
    result_->setColor(shown == S::allowed ? theme::Color::success : theme::Color::danger);
}

}  // namespace vemra::views
