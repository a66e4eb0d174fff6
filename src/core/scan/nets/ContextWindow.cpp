#include "ContextWindow.h"

#include "core/scan/Detectors.h"
#include "core/scan/text/Escapes.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace vemra::contextWindow {

namespace {

// How far past a cut white space is looked for, outwards, before a cut is
// moved in towards the finding.
constexpr size_t slack = 40;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// White space for a cut at `from`, the first byte shown: within `slack`
// before it, else after it short of `lo`.
std::optional<size_t> blankBefore(std::string_view line, size_t from, size_t lo)
{
    for (size_t k = from + 1; k-- > (from > slack ? from - slack : 0);)
        if (isBlank(line[k])) return k;
    for (size_t k = from + 1; k < lo; ++k)
        if (isBlank(line[k])) return k;
    return std::nullopt;
}

// White space for a cut at `to`, just past the last byte shown: within
// `slack` from it, else before it and past `hi`.
std::optional<size_t> blankAfter(std::string_view line, size_t to, size_t hi)
{
    for (size_t k = to - 1; k < std::min(line.size(), to + slack); ++k)
        if (isBlank(line[k])) return k;
    for (size_t k = to - 1; k-- > hi;)
        if (isBlank(line[k])) return k;
    return std::nullopt;
}

}  // namespace

qint64 longestContext(qint64 lineCount)
{
    const qint64 lines = std::max<qint64>(1, lineCount) + 4 + 2 * labelLinesBeyond;
    return lines * (longestShownLine + 1);
}

ScanCandidate bounded(const ScanCandidate& candidate)
{
    QStringList lines = candidate.context().split(u'\n');
    bool cut = false;
    for (QString& line : lines) {
        if (line.size() <= longestShownLine) continue;
        qsizetype end = longestShownLine - 1;
        if (line[end].isLowSurrogate()) --end;
        line = line.left(end) + QChar(0x2026);
        cut = true;
    }
    return cut ? candidate.hiding(lines.join(u'\n'), candidate.labels(), candidate.suggestedName()) : candidate;
}

std::pair<int, int> lines(const Detection& d, int lineCount)
{
    const int count = std::max(1, d.lineCount);
    return {std::max(0, d.line - 3), std::min(lineCount - 1, d.line + count)};
}

Cut cut(std::string_view line, int index, const Detection& d)
{
    const size_t n = line.size();
    Cut c{0, n, 0, n, false, false};
    if (n <= wholeLine) return c;
    // What stays whole in the part: where the finding stands on the line
    // (its first span there, with the pieces that go on right after it, as a
    // value written in parts does), or the place it stands on its own. The
    // same value written again further on is hidden where it stands, never
    // shown with all the text between.
    size_t lo = n, hi = 0;
    for (const Detection::Span& s : d.spans) {
        if (s.line != index + 1 || s.begin >= s.end || size_t(s.begin) >= n) continue;
        const size_t begin = size_t(s.begin), end = std::min(n, size_t(s.end));
        if (lo >= hi) {
            lo = begin, hi = end;
        } else if (begin >= hi && begin - hi <= slack && end - lo <= wholeLine) {
            hi = end;
        } else {
            break;
        }
    }
    if (lo >= hi) {
        const size_t at = std::clamp(d.spans.empty() ? size_t(0) : size_t(std::max(0, d.spans.front().begin)), reach, n - reach);
        lo = hi = at;
    }
    const size_t from = lo > reach ? lo - reach : 0, to = std::min(n, hi + reach);

    bool tokenBefore = false, tokenAfter = false;
    if (from > 0) {
        const auto blank = blankBefore(line, from, lo);
        tokenBefore = !blank;
        c.begin = blank.value_or(from);
        while (c.begin > 0 && isContinuation(line[c.begin])) --c.begin;
    }
    if (to < n) {
        const auto blank = blankAfter(line, to, hi);
        tokenAfter = !blank;
        c.end = blank ? *blank + 1 : to;
        while (c.end < n && isContinuation(line[c.end])) ++c.end;
    }
    c.open = c.begin;
    if (tokenBefore)
        while (c.open < c.end && !isBlank(line[c.open])) ++c.open;
    c.close = c.end;
    if (tokenAfter)
        while (c.close > c.open && !isBlank(line[c.close - 1])) --c.close;
    c.before = c.begin > 0;
    c.after = c.end < n;
    return c;
}

Labels shown(Labels labels, const QString& context)
{
    // The context's lines read in other notations, worked out when first needed.
    std::optional<QStringList> readings;
    const auto shows = [&](const QString& value) {
        if (context.contains(value, Qt::CaseInsensitive)) return true;
        if (!readings) {
            readings.emplace();
            for (const QString& line : context.split(u'\n')) {
                const QByteArray utf8 = line.toUtf8();
                for (const escapes::DecodedLine& reading : escapes::readings(std::string_view(utf8.constData(), size_t(utf8.size()))))
                    readings->append(QString::fromStdString(reading.text));
            }
        }
        return std::any_of(readings->begin(), readings->end(), [&](const QString& r) { return r.contains(value, Qt::CaseInsensitive); });
    };
    for (auto it = labels.begin(); it != labels.end();) {
        const QString& key = it.key();
        if (key == QLatin1String("key") || key == QLatin1String("key_id") || key == QLatin1String("source")) {
            ++it;
            continue;
        }
        // A web address is shown where its host is.
        const QString value = key == QLatin1String("url") ? Detectors::urlHost(it.value()) : it.value();
        if (!value.isEmpty() && shows(value)) ++it;
        else it = labels.erase(it);
    }
    return labels;
}

}  // namespace vemra::contextWindow
