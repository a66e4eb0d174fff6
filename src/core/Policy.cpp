#include "Policy.h"

#include "EntryName.h"
#include "FileIO.h"
#include "FileWalk.h"
#include "Glob.h"
#include "Text.h"
#include "VemraError.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include <sys/stat.h>

namespace vemra {

namespace {

const char ruleForm[] = "a rule is \"allow|deny PATTERN [COMMAND]\"";

bool isSeparator(QChar c) { return c == u' ' || c == u'\t'; }

bool commandApplies(const PolicyRule& rule, const std::optional<QString>& command)
{
    if (!rule.command || *rule.command == u"*") return true;
    if (!command) return false;
    // The last path component, as of a file path: /usr/bin/ssh and ssh are both ssh.
    QString path = *command;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path.section(u'/', -1) == *rule.command;
}

// A pattern that can match no name is a rule that never acts: a deny rule
// would be disarmed without a word.
std::optional<QString> patternProblem(const QString& pattern)
{
    if (pattern.isEmpty()) return QStringLiteral("a rule needs a pattern");
    for (QStringView piece : QStringView(pattern).split(u'/')) {
        QString literal = piece.toString();
        literal.remove(u'*').remove(u'?');
        if (piece.isEmpty() || piece.startsWith(u'.') || !EntryName::allowedCharacters(literal)) {
            return QStringLiteral("the pattern \"%1\" matches no entry name (\"*\" stands for one level, \"**\" for any "
                                  "depth; no empty, dot or other characters than a name's)")
                .arg(text::escapedControls(pattern));
        }
    }
    return std::nullopt;
}

QString quotedLine(int number, QStringView line)
{
    return QStringLiteral("line %1 (\"%2\")").arg(number).arg(text::escapedControls(line.toString()));
}

// The rule a line holds, or why it holds none.
std::variant<PolicyRule, QString> parseLine(QStringView line)
{
    QList<QStringView> fields;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i])) ++i;
        const qsizetype start = i;
        while (i < line.size() && !isSeparator(line[i])) ++i;
        if (i > start) fields << line.mid(start, i - start);
    }
    const auto kind = PolicyRule::kindFromRaw(fields[0].toString());
    if (!kind) return QStringLiteral("the first word must be \"allow\" or \"deny\"");
    if (fields.size() < 2 || fields.size() > 3) return QString::fromUtf8(ruleForm);
    for (QStringView field : fields)
        if (field.startsWith(u'#')) return QStringLiteral("a comment takes a line of its own");
    PolicyRule rule{*kind, fields[1].toString(), std::nullopt};
    if (fields.size() == 3) rule.command = fields[2].toString();
    if (auto problem = Policy::ruleProblem(rule)) return *problem;
    return rule;
}

}  // namespace

Policy Policy::parsing(QByteArrayView text)
{
    Policy policy;
    int number = 0;
    qsizetype start = 0;
    // The end of the last line ends the text: nothing after it is a line.
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const QByteArrayView bytes = text.sliced(start, end - start);
        // CR LF is one line end, not two lines.
        start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        ++number;

        // A line is decoded on its own, so a sequence cut off at its end is an
        // error too. A comment is held to it as well: bytes that are not text
        // say the file is not as its writer left it.
        const std::optional<QString> strict = text::decodeStrict(bytes);
        const QString decoded = strict ? *strict : text::decodeLossy(bytes);
        QStringView line(decoded);
        while (!line.isEmpty() && isSeparator(line.front())) line = line.sliced(1);
        while (!line.isEmpty() && isSeparator(line.back())) line.chop(1);
        if (strict && (line.isEmpty() || line.startsWith(u'#'))) {
            policy.comments.push_back({bytes.toByteArray(), policy.rules.size() + policy.badLines.size()});
            continue;
        }

        std::variant<PolicyRule, QString> parsed =
            strict ? parseLine(line) : std::variant<PolicyRule, QString>(QStringLiteral("not UTF-8"));
        if (auto* rule = std::get_if<PolicyRule>(&parsed)) {
            policy.rules.push_back(std::move(*rule));
            continue;
        }
        const QString& fault = std::get<QString>(parsed);
        if (!policy.problem) policy.problem = quotedLine(number, line) + QStringLiteral(": ") + fault;
        policy.badLines.push_back({bytes.toByteArray(), fault, policy.rules.size()});
    }
    return policy;
}

namespace {

QString oversize(const QString& path, const char* verb, qint64 size)
{
    return QStringLiteral("the rules file %1 %2 %3 bytes, over the bound of 1 MB (%4 bytes) for a rules file")
        .arg(path, QLatin1String(verb))
        .arg(size)
        .arg(Policy::maxFileSize);
}

}  // namespace

std::optional<QByteArray> Policy::readText(const QString& path)
{
    const auto problem = [&](const QString& what) { return VemraError::io(QStringLiteral("the rules file %1 %2").arg(path, what)); };
    // Read as the vault writes it: never through a link in its place, never
    // waiting on a pipe, never more than a rules file could hold, since every
    // agent read reads it whole.
    const FileIO::SmallFile file = FileIO::readSmallFile(path, maxFileSize);
    switch (file.state) {
    case FileIO::SmallFile::missing: return std::nullopt;
    case FileIO::SmallFile::unreadable:
        throw problem(QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(file.error)));
    case FileIO::SmallFile::unusable:
        if (S_ISDIR(file.type)) throw problem(QStringLiteral("is a folder"));
        if (S_ISLNK(file.type)) throw problem(QStringLiteral("is a symbolic link, not a regular file"));
        if (S_ISREG(file.type)) throw VemraError::io(oversize(path, "is", file.size));
        throw problem(QStringLiteral("is not a regular file"));
    case FileIO::SmallFile::read: break;
    }
    return file.bytes;
}

Policy Policy::load(const QString& path)
{
    // What a save killed half way left beside the file.
    FileWalk::sweepLeftoversOf(FileIO::parentFolder(path), path.section(u'/', -1));
    std::optional<QByteArray> text;
    try {
        text = readText(path);
    } catch (const VemraError& e) {
        Policy policy;
        policy.problem = e.text();
        policy.fileRefused = true;
        return policy;
    }
    if (!text) return {};
    Policy policy = parsing(*text);
    policy.read = std::move(text);
    if (policy.problem) policy.problem = QStringLiteral("the rules file %1, %2").arg(path, *policy.problem);
    return policy;
}

std::optional<QString> Policy::ruleProblem(const PolicyRule& rule)
{
    const auto badField = [](const QString& field) {
        return !QStringView(field).isValidUtf16() ||
               std::any_of(field.begin(), field.end(), [](QChar c) { return isSeparator(c) || text::isControl(c.unicode()); });
    };
    // A line break or a tab is named in words: "\x0a" means nothing to most readers.
    const auto named = [](const QString& field) -> std::optional<QString> {
        for (QChar c : field) {
            if (c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
                return QStringLiteral("a line break");
            if (c == u'\t') return QStringLiteral("a tab");
        }
        return std::nullopt;
    };
    if (badField(rule.pattern)) {
        if (const auto what = named(rule.pattern)) return QStringLiteral("the pattern holds %1").arg(*what);
        return QStringLiteral("the pattern \"%1\" holds a blank, tab or control character").arg(text::escapedControls(rule.pattern));
    }
    if (auto problem = patternProblem(rule.pattern)) return problem;
    if (!rule.command || rule.command->isEmpty()) return std::nullopt;
    const QString& command = *rule.command;
    if (badField(command)) {
        if (const auto what = named(command)) return QStringLiteral("the command holds %1").arg(*what);
        return QStringLiteral("the command \"%1\" holds a blank, tab or control character").arg(text::escapedControls(command));
    }
    if (command.startsWith(u'#')) return QStringLiteral("a command cannot start with \"#\"");
    if (command.contains(u'/'))
        return QStringLiteral("the command \"%1\" is a path; a rule names a program by its file name").arg(command);
    return std::nullopt;
}

std::vector<Policy::Line> Policy::lines() const
{
    std::vector<Line> content;
    auto bad = badLines.begin();
    for (size_t i = 0; i <= rules.size(); ++i) {
        for (; bad != badLines.end() && bad->after <= i; ++bad) content.emplace_back(*bad);
        if (i < rules.size()) content.emplace_back(rules[i]);
    }
    content.insert(content.end(), bad, badLines.end());
    std::vector<Line> all;
    auto comment = comments.begin();
    for (size_t i = 0; i <= content.size(); ++i) {
        for (; comment != comments.end() && comment->after <= i; ++comment) all.emplace_back(*comment);
        if (i < content.size()) all.push_back(std::move(content[i]));
    }
    all.insert(all.end(), comment, comments.end());
    return all;
}

QByteArray Policy::text(const QString& path) const
{
    QByteArray out;
    for (const Line& line : lines()) {
        const QByteArray* kept = nullptr;
        if (const auto* bad = std::get_if<BadLine>(&line)) kept = &bad->text;
        if (const auto* comment = std::get_if<Comment>(&line)) kept = &comment->text;
        if (kept) {
            // Only what was read as one line goes back as one.
            if (kept->contains('\n') || kept->contains('\r'))
                throw VemraError::usage(QStringLiteral("a kept line holds a line break"));
            out += *kept + '\n';
            continue;
        }
        PolicyRule rule = std::get<PolicyRule>(line);
        if (auto problem = ruleProblem(rule)) throw VemraError::usage(*problem);
        if (rule.command && rule.command->isEmpty()) rule.command.reset();
        out += rule.line().toUtf8() + '\n';
    }
    // Every agent read would refuse it.
    if (out.size() > maxFileSize) throw VemraError::usage(oversize(path, "would be", out.size()));
    return out;
}

void Policy::save(const QString& path) const
{
    FileIO::replaceFile(path, text(path), 0600);
    // What an earlier save killed half way left: the rules' text.
    FileWalk::sweepLeftoversOf(FileIO::parentFolder(path), path.section(u'/', -1));
}

bool Policy::saveOver(const QString& path, const Policy& over, bool replaceRefused) const
{
    if (over.fileRefused && !replaceRefused) return false;
    const auto unchanged = [&] {
        if (over.fileRefused) {
            try {
                readText(path);
            } catch (const VemraError& e) {
                return e.text() == over.problem;
            }
            return false;
        }
        // Read as load() reads it: a link, a pipe or a larger file in its
        // place is no longer the file read.
        const FileIO::SmallFile now = FileIO::readSmallFile(path, over.read ? over.read->size() : 0);
        if (!over.read) return now.state == FileIO::SmallFile::missing;
        return now.state == FileIO::SmallFile::read && now.bytes == *over.read;
    };
    if (!FileIO::replaceFileIf(path, text(path), 0600, unchanged, !over.fileRefused && !over.read)) return false;
    FileWalk::sweepLeftoversOf(FileIO::parentFolder(path), path.section(u'/', -1));
    return true;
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
    // A name may be spelled composed or decomposed on disk and in a rule.
    const QString name = entry.normalized(QString::NormalizationForm_C);
    for (const auto* list : {&rules, &defaultRules()}) {
        for (const PolicyRule& rule : *list) {
            if (Glob::matches(rule.pattern.normalized(QString::NormalizationForm_C), name) && commandApplies(rule, command))
                return {rule.kind == PolicyRule::Kind::allow, rule};
        }
    }
    return {true, PolicyRule{PolicyRule::Kind::allow, QStringLiteral("**"), std::nullopt}};
}

}  // namespace vemra
