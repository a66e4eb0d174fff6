#include "DetectorParts.h"

#include "SettingGroups.h"
#include "ValueShapes.h"
#include "core/scan/nets/ContextWindow.h"

#include <algorithm>
#include <cctype>

namespace vemra::Detectors {

using namespace parts;
using lineSummary::isAsciiSpace;
using valueShapes::trimmed;

namespace {

using Range = std::pair<size_t, size_t>;

// The user information of every "scheme://user:password@host" in a line:
// from after "://" to the last "@" before the address's first white space,
// "/", "?" or quote (a raw "#" may stand in a password).
void addUserInfo(std::string_view line, std::vector<Range>& ranges)
{
    for (size_t p = line.find("://"); p != std::string_view::npos; p = line.find("://", p + 3)) {
        size_t at = std::string_view::npos;
        for (size_t k = p + 3; k < line.size() && !isAsciiSpace(line[k]) && std::string_view("/?\"'<>").find(line[k]) == std::string_view::npos; ++k)
            if (line[k] == '@') at = k;
        if (at != std::string_view::npos) ranges.emplace_back(p + 3, at);
    }
}

// What of `line`, bytes from `offset` of line `index`, no user name or host
// is read from: the found values on it and the user information of its URLs.
std::vector<Range> hiddenIn(int index, std::string_view line, size_t offset, const FoundSpans& found)
{
    std::vector<Range> ranges;
    found.forEachIn(index, offset, offset + line.size(), [&](const Detection::Span& s) {
        ranges.emplace_back(std::max(size_t(s.begin), offset) - offset, std::min(size_t(s.end), offset + line.size()) - offset);
    });
    addUserInfo(line, ranges);
    // A value after a credential word, found or not, names no user or host.
    valueShapes::addCredentialValues(line, ranges);
    return ranges;
}

bool overlaps(const std::vector<Range>& ranges, size_t begin, size_t end)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return begin < r.second && r.first < end; });
}

// The leftmost match of `r` in `line` that `accept` takes; one it refuses
// may hold the one wanted ("db = connect(host=x").
template <class Accept>
Regex::Match firstMatch(const Regex& r, std::string_view line, Accept accept)
{
    for (size_t from = 0; from <= line.size();) {
        const Regex::Match m = r.match(line, from);
        if (!m || accept(m)) return m;
        from = m.begin[0] + 1;
        while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
    }
    return {};
}

bool isURLLabel(const QString& label)
{
    return label == QLatin1String("url") || label == QLatin1String("site") || label == QLatin1String("website");
}

// The found values on `line`, bytes from `offset` of line `index`, other
// than the finding's own (`own`).
std::vector<Range> othersIn(int index, std::string_view line, size_t offset, const FoundSpans& found, const std::vector<Detection::Span>& own)
{
    std::vector<Range> ranges;
    found.forEachIn(index, offset, offset + line.size(), [&](const Detection::Span& s) {
        if (std::find(own.begin(), own.end(), s) == own.end())
            ranges.emplace_back(std::max(size_t(s.begin), offset) - offset, std::min(size_t(s.end), offset + line.size()) - offset);
    });
    return ranges;
}

// A URL that names an XML namespace or schema ("xmlns:x=\"http://…\""):
// an identifier, not a place.
bool namesNamespace(std::string_view line, size_t at)
{
    const size_t quote = line.find_last_of("\"'", at == 0 ? 0 : at - 1);
    if (at == 0 || quote == std::string_view::npos || line.substr(quote, at - quote).find('>') != std::string_view::npos) return false;
    size_t end = quote;
    while (end > 0 && isAsciiSpace(line[end - 1])) --end;
    if (end == 0 || line[--end] != '=') return false;
    while (end > 0 && isAsciiSpace(line[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(line[begin - 1])) || line[begin - 1] == ':' || line[begin - 1] == '-' ||
                         line[begin - 1] == '_'))
        --begin;
    const QString name = q(line.substr(begin, end - begin)).toLower();
    return name.startsWith(QLatin1String("xmlns")) || name.endsWith(QLatin1String("schemalocation"));
}

// A URL as a label: without the code, markup or sentence it stands in (a
// closing backtick, quote or bracket, a last full stop or comma).
QString urlOf(std::string_view url)
{
    QString u = q(url);
    for (const QChar stop : {QChar(u'`'), QChar(0xFDD0), QChar(0xFDD1)})
        if (const qsizetype at = u.indexOf(stop); at >= 0) u.truncate(at);
    for (;;) {
        if (u.isEmpty()) return u;
        const QChar last = u.back();
        const auto unbalanced = [&](QChar open) { return u.count(last) > u.count(open); };
        if (QStringView(u".,;:!?").contains(last) || (last == u')' && unbalanced(u'(')) || (last == u']' && unbalanced(u'[')) ||
            (last == u'}' && unbalanced(u'{')))
            u.chop(1);
        else
            return u;
    }
}

// A host name, address or user as a label: the name alone, without the
// quotes, brackets or code around it ("connect(host=\"pg\")").
QString nameOf(const QString& v, bool host)
{
    const auto partOfName = [&](QChar c) {
        if (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_') return true;
        return host ? (c == u':' || c == u'[' || c == u']' || c == u'%') : !QStringView(u"\"'`()[]{}<>;,\uFDD0\uFDD1\uFDD2").contains(c);
    };
    qsizetype begin = 0;
    while (begin < v.size() && !partOfName(v[begin]) && !v[begin].isLetterOrNumber()) ++begin;
    qsizetype end = begin;
    while (end < v.size() && partOfName(v[end])) ++end;
    QString name = v.mid(begin, end - begin);
    while (name.endsWith(u'.') || name.endsWith(u':')) name.chop(1);
    return name;
}

// A part of a line that labels are read from: bytes [begin, end) of line
// `line`, with its affinity to the finding (SettingGroups).
struct Stretch {
    int line;
    size_t begin, end;
    int affinity;
};

// The part of line `k` that the finding's candidate shows, all of it without one.
std::pair<size_t, size_t> shownPart(const Lines& lines, int k, const Detection* finding)
{
    if (!finding) return {0, lines[size_t(k)].size()};
    const contextWindow::Cut cut = contextWindow::cut(lines[size_t(k)], k, *finding);
    return {cut.open, cut.close};
}

// The group of settings the finding stands in (0 outside any).
int ownGroup(int index, const Lines& lines, const Detection* finding, const SettingGroups* groups)
{
    if (!groups) return 0;
    const std::string_view line = lines[size_t(index)];
    size_t at = std::min(line.find_first_not_of(" \t"), line.size());
    if (finding)
        for (const Detection::Span& s : finding->spans)
            if (s.line == index + 1) {
                at = size_t(s.begin);
                break;
            }
    return groups->groupAt(index, at);
}

// The window's parts of lines, those of the finding's own group of settings
// first, then those of its parents, the innermost first; each in the order
// they stand. Parts of other groups only for a finding outside any group,
// and none of a closed one: a group's settings are its own.
std::vector<Stretch> windowOrder(int own, int first, int last, const Lines& lines, const Detection* finding, const SettingGroups* groups)
{
    const bool grouped = groups && groups->affinity(own, own) > 1;
    std::vector<Stretch> order;
    for (int k = first; k <= last; ++k) {
        const auto [shownBegin, shownEnd] = shownPart(lines, k, finding);
        const std::vector<SettingGroups::Part> parts =
            groups ? groups->parts(k, shownBegin, shownEnd) : std::vector<SettingGroups::Part>{{0, 0}};
        for (size_t p = 0; p < parts.size(); ++p) {
            const size_t begin = std::max(parts[p].begin, shownBegin);
            const size_t end = std::min(p + 1 < parts.size() ? parts[p + 1].begin : shownEnd, shownEnd);
            if (begin >= end) continue;
            const int affinity = groups ? groups->affinity(parts[p].group, own) : 0;
            if (affinity > 0 || (!grouped && !(groups && groups->closed(parts[p].group)))) order.push_back(Stretch{k, begin, end, affinity});
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const Stretch& a, const Stretch& b) { return a.affinity > b.affinity; });
    return order;
}

// What one group's lines say, where no closer group said it. A host and a
// URL say one thing, where the finding belongs: a closer group's URL stands
// for its host too.
void takeUnsaid(Labels& chosen, const Labels& said)
{
    const QString host = QStringLiteral("host"), url = QStringLiteral("url");
    const bool placed = chosen.contains(host) || chosen.contains(url);
    for (auto it = said.cbegin(); it != said.cend(); ++it)
        if (!chosen.contains(it.key()) && !(placed && (it.key() == host || it.key() == url))) chosen.insert(it.key(), it.value());
}

// A line that says nothing: blank, or a comment of settings.
bool saysNothing(std::string_view line)
{
    const std::string_view t = trimmed(line);
    return t.empty() || t.front() == '#' || t.front() == ';' || t.front() == '!' || t.substr(0, 2) == "//";
}

// How far beyond its window a finding's group of settings is read, on either
// side: a group's lines, not a file's.
constexpr int groupReach = 48;

}  // namespace

FoundSpans::FoundSpans(std::vector<Detection::Span> all) : spans(std::move(all))
{
    std::sort(spans.begin(), spans.end(), before);
    for (const Detection::Span& s : spans) longest = std::max(longest, s.end - s.begin);
}

Labels parts::contextLabelsBeside(int index, const Lines& lines, int radius, const FoundSpans& found, const Detection* finding,
                                  const SettingGroups* groups, std::vector<int>* linesBeyond)
{
    Labels chosen;
    int first = std::max(0, index - radius), last = std::min(int(lines.size()) - 1, index + radius);
    if (finding) {
        const auto [from, to] = contextWindow::lines(*finding, int(lines.size()));
        first = std::max(first, from), last = std::min(last, to);
    }
    const std::vector<Detection::Span> own = finding ? finding->spans : std::vector<Detection::Span>{};
    const QString username = QStringLiteral("username"), host = QStringLiteral("host"), url = QStringLiteral("url");
    // What the part [begin, end) of line `k` says, where `labels` has nothing yet.
    const auto read = [&](int k, size_t begin, size_t end, Labels& labels) {
        const size_t offset = begin;
        const std::string_view line = lines[size_t(k)].substr(offset, end - offset);
        const std::vector<Range> hidden = hiddenIn(k, line, offset, found);
        auto clear = [&](const Regex::Match& m, int group) { return hidden.empty() || !overlaps(hidden, m.begin[group], m.end[group]); };
        const std::vector<Range> others = hidden.empty() ? std::vector<Range>{} : othersIn(k, line, offset, found, own);
        auto ownURL = [&](const Regex::Match& m, int group) { return others.empty() || !overlaps(others, m.begin[group], m.end[group]); };
        // A label's value as taken: up to the ";" of a pair list or the "&" of a query string.
        auto clearPair = [&](const Regex::Match& m, size_t minimum) {
            const std::string_view v = pairValue(line, m.group(line, 2), minimum);
            const size_t at = v.empty() ? 0 : size_t(v.data() - line.data());
            return hidden.empty() || v.empty() || !overlaps(hidden, at, at + v.size());
        };
        if (!labels.contains(username)) {
            if (auto m = firstMatch(userLabel(), line, [&](const Regex::Match& m) { return clearPair(m, 2); })) {
                const std::string_view v = pairValue(line, m.group(line, 2), 2);
                const QString value = nameOf(valueShapes::isQueryPair(line, m.group(line, 2)) ? percentDecoded(v, true) : q(v), false);
                if (value.size() >= 2 && !isStopWord(value)) labels.insert(username, value);
            }
        }
        if (!labels.contains(host)) {
            // A call ("db = psycopg2.connect(host=…") names no host.
            auto m = firstMatch(hostLabel(), line, [&](const Regex::Match& m) {
                if (m.group(line, 2).find('(') != std::string_view::npos) return false;
                return isURLLabel(q(m.group(line, 1)).toLower()) ? ownURL(m, 2) : clearPair(m, 3);
            });
            if (m) {
                const bool isURL = isURLLabel(q(m.group(line, 1)).toLower());
                const std::string_view v = pairValue(line, m.group(line, 2), 3);
                const QString value = isURL ? urlOf(v) : nameOf(q(v), true);
                if (value.size() >= 3 && !isStopWord(value)) labels.insert(isURL ? url : host, value);
            }
        }
        if (!labels.contains(host)) {
            if (auto m = firstMatch(bareHost(), line, [&](const Regex::Match& m) { return clear(m, 2); }))
                labels.insert(host, q(m.group(line, 2)));
        }
        if (!labels.contains(host) && !labels.contains(username)) {
            if (auto m = firstMatch(userAtHost(), line, [&](const Regex::Match& m) { return clear(m, 0); })) {
                labels.insert(username, q(m.group(line, 1)));
                labels.insert(host, q(m.group(line, 2)));
            }
        }
        if (!labels.contains(url)) {
            if (auto m = firstMatch(bareURL(), line, [&](const Regex::Match& m) { return ownURL(m, 0) && !namesNamespace(line, m.begin[0]); }))
                labels.insert(url, urlOf(m.group(line, 0)));
        }
        if (!labels.contains(username)) {
            if (auto m = firstMatch(bareEmail(), line, [&](const Regex::Match& m) { return clear(m, 1); }))
                labels.insert(username, q(m.group(line, 1)));
        }
        if (!labels.contains(username) && k >= first && k + 1 <= last && bareUserLine().matches(line)) {
            const auto [belowBegin, belowEnd] = shownPart(lines, k + 1, finding);
            const std::string_view below = lines[size_t(k + 1)].substr(belowBegin, belowEnd - belowBegin);
            std::string_view next = trimmed(below);
            if (auto m = listMarker().match(next)) next = trimmed(next.substr(m.end[0]));
            const size_t at = size_t(next.data() - below.data());
            if (!next.empty() && next.find(' ') == std::string_view::npos && !isStopWord(q(next)) && !bareLabelLine().matches(next) &&
                !overlaps(hiddenIn(k + 1, below, belowBegin, found), at, at + next.size()))
                labels.insert(username, q(next));
        }
    };
    const int ownAt = ownGroup(index, lines, finding, groups);
    const std::vector<Stretch> order = windowOrder(ownAt, first, last, lines, finding, groups);
    Labels labels;
    for (size_t step = 0; step < order.size(); ++step) {
        read(order[step].line, order[step].begin, order[step].end, labels);
        // The last line of a group: what it said is taken, where no closer group said it.
        if (step + 1 == order.size() || order[step + 1].affinity != order[step].affinity) {
            takeUnsaid(chosen, labels);
            labels.clear();
        }
    }
    // A group of settings ("spring.mail.*", an INI section, a YAML key's
    // children) is its finding's own item: what the window did not say, the
    // group's other lines say, however far they stand, the nearest first.
    // The candidate shows each line a label is read from.
    if (!linesBeyond || !finding || !groups || groups->affinity(ownAt, ownAt) <= 1 || groups->closed(ownAt)) return chosen;
    bool open[2] = {true, true};
    const auto told = [&] { return chosen.contains(username) && (chosen.contains(host) || chosen.contains(url)); };
    for (int d = 1; d <= groupReach && (open[0] || open[1]) && !told(); ++d) {
        for (int side = 0; side < 2; ++side) {
            const int k = side == 0 ? first - d : last + d;
            if (!open[side] || k < 0 || k >= int(lines.size())) {
                open[side] = false;
                continue;
            }
            if (saysNothing(lines[size_t(k)])) continue;
            if (groups->affinity(ownAt, ownGroup(k, lines, nullptr, groups)) == 0) {
                open[side] = false;
                continue;
            }
            const auto [begin, end] = shownPart(lines, k, finding);
            Labels said;
            read(k, begin, end, said);
            const qsizetype before = chosen.size();
            takeUnsaid(chosen, said);
            if (chosen.size() > before) linesBeyond->push_back(k + 1);
        }
    }
    std::sort(linesBeyond->begin(), linesBeyond->end());
    return chosen;
}

Labels contextLabels(int index, const Lines& lines, int radius)
{
    const SettingGroups groups(lines, FileTraits{});
    return contextLabelsBeside(index, lines, radius, FoundSpans{}, nullptr, &groups);
}
}  // namespace vemra::Detectors
