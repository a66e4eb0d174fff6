#include "Policy.h"

#include "FileIO.h"
#include "Glob.h"
#include "Text.h"

#include <QFile>

namespace vemra {

namespace {

QStringView trimmedBlanksAndTabs(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

bool commandApplies(const PolicyRule& rule, const std::optional<QString>& command)
{
    if (!rule.command || *rule.command == u"*") return true;
    if (!command) return false;
    // The last path component, as of a file path: /usr/bin/ssh and ssh are both ssh.
    QString path = *command;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path.section(u'/', -1) == *rule.command;
}

}  // namespace

Policy Policy::parsing(const QString& text)
{
    Policy policy;
    for (QStringView piece : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        // A hand-edited file may end lines with CR LF; a CR left on a pattern
        // would silently disarm a deny rule.
        if (piece.endsWith(u'\r')) piece.chop(1);
        const QStringView line = trimmedBlanksAndTabs(piece);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const auto fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 2) continue;
        const auto kind = PolicyRule::kindFromRaw(fields[0].toString());
        if (!kind) continue;
        PolicyRule rule{*kind, fields[1].toString(), std::nullopt};
        if (fields.size() > 2) rule.command = fields[2].toString();
        policy.rules.push_back(std::move(rule));
    }
    return policy;
}

Policy Policy::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return parsing(text::decodeLossy(file.readAll()));
}

void Policy::save(const QString& path) const
{
    QString text;
    for (const PolicyRule& rule : rules) text += rule.line() + u'\n';
    FileIO::replaceFile(path, text.toUtf8(), 0600);
}

const std::vector<PolicyRule>& Policy::defaultRules()
{
    static const std::vector<PolicyRule> rules{
        {PolicyRule::Kind::deny, QStringLiteral("recovery/**"), std::nullopt},
        {PolicyRule::Kind::deny, QStringLiteral("notes/**"), std::nullopt},
        {PolicyRule::Kind::allow, QStringLiteral("**"), std::nullopt},
    };
    return rules;
}

Policy::Decision Policy::decision(const QString& entry, const std::optional<QString>& command) const
{
    for (const auto* list : {&rules, &defaultRules()}) {
        for (const PolicyRule& rule : *list) {
            if (Glob::matches(rule.pattern, entry) && commandApplies(rule, command))
                return {rule.kind == PolicyRule::Kind::allow, rule};
        }
    }
    return {true, PolicyRule{PolicyRule::Kind::allow, QStringLiteral("**"), std::nullopt}};
}

}  // namespace vemra
