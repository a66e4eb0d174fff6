#include "LineFindings.h"

#include "Findings.h"
#include "ValueShapes.h"
#include "core/scan/nets/SecretShapes.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vemra::Detectors::parts {

using lineSummary::isAsciiSpace;

bool LineFindings::add(CandidateKind kind, QString value, std::string_view raw, Labels labels, int radius,
                       const std::vector<Detection::Span>& more)
{
    // A placeholder, a mask ("********"), a password's hash, a pattern or a
    // structure's opening is no secret to import.
    if (valueShapes::isPlaceholder(line_, raw) || valueShapes::holdsNoLetterOrDigit(value) || valueShapes::isCryptHash(value) ||
        valueShapes::readsAsPattern(value) || valueShapes::opensStructure(value))
        return false;
    // Nor is a web address whose parts all have plain shapes: where to get a
    // token, not one ("API token: https://example.com/api/tokens/create/").
    if (secretShapesOnly_ && !commentedOut_) commentedOut_ = valueShapes::isCommentedOut(line_);
    if (((secretShapesOnly_ && *commentedOut_) || (value.contains(QLatin1String("://")) && valueShapes::isPlainURL(value))) &&
        secretShapes::masked(value) == value)
        return false;
    const size_t begin = size_t(raw.data() - line_.data()), end = begin + raw.size();
    if (overlapsUsed(begin, end)) return false;
    use(begin, end);
    // The same value again ("a = b = x") is the same credential, hidden
    // here too however it is written.
    if (const auto same = values_.constFind(value); same != values_.constEnd()) {
        pending_[*same].detection.spans.push_back(spanOf(index_, line_, raw));
        return false;
    }
    values_.insert(value, pending_.size());
    pending_.push_back({make(kind, index_, std::move(value), spanOf(index_, line_, raw), std::move(labels)), radius, {}});
    std::vector<Detection::Span>& spans = pending_.back().detection.spans;
    spans.insert(spans.end(), more.begin(), more.end());
    for (const Detection::Span& s : more)
        if (s.line == index_ + 1) use(size_t(s.begin), size_t(s.end));
    return true;
}

void LineFindings::use(size_t begin, size_t end)
{
    used_.emplace_back(begin, end);
    if (begin >= end) return;
    // Joined with those it overlaps or touches.
    auto it = union_.upper_bound(begin);
    if (it != union_.begin() && std::prev(it)->second >= begin) {
        --it;
        begin = it->first;
    }
    while (it != union_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = union_.erase(it);
    }
    union_.emplace(begin, end);
}

bool LineFindings::overlapsUsed(size_t begin, size_t end) const
{
    if (begin >= end) return false;
    const auto after = union_.lower_bound(end);
    return after != union_.begin() && std::prev(after)->second > begin;
}

bool LineFindings::addLabelled(std::string_view label, QString value, std::string_view raw, const std::vector<Detection::Span>& more)
{
    if (!add(kindForLabel(q(label)), std::move(value), raw, {}, 4, more)) return false;
    pending_.back().label = label;
    return true;
}

// A label's words start after any value on the line ("…/bPxKEY token: x" is
// labelled "token"), so that no label carries a piece of another secret; a
// word before the label word that is glued to what stands before it
// ("ops@corp.example password", "user=app password") or that is the value
// of a label before it ("user: bob password") is no part of it either, nor
// is a keyword of code ("protected const PASSWORD").
std::string_view LineFindings::labelWords(std::string_view label, const std::vector<size_t>& reach) const
{
    size_t begin = size_t(label.data() - line_.data());
    const size_t end = begin + label.size();
    const auto before = std::lower_bound(used_.begin(), used_.end(), end, [](const auto& r, size_t at) { return r.first < at; });
    if (before != used_.begin()) begin = std::max(begin, reach[size_t(before - used_.begin()) - 1]);
    const auto skipSeparators = [&] {
        while (begin < end && (isAsciiSpace(line_[begin]) || line_[begin] == '-')) ++begin;
    };
    skipSeparators();
    for (;;) {
        size_t wordEnd = begin;
        while (wordEnd < end && !isAsciiSpace(line_[wordEnd]) && line_[wordEnd] != '-') ++wordEnd;
        if (wordEnd >= end || begin == 0) break;
        // Words of code before a constant's or variable's name.
        static const QStringList keywords{"const", "let", "var", "val", "public", "private", "protected", "static", "final",
                                          "readonly", "export", "my", "our", "local", "def", "define"};
        if (keywords.contains(q(line_.substr(begin, wordEnd - begin)).toLower())) {
            begin = wordEnd;
            skipSeparators();
            continue;
        }
        const char before = line_[begin - 1];
        bool elsewhere;
        if (isAsciiSpace(before)) {
            size_t previous = begin - 1;
            while (previous > 0 && isAsciiSpace(line_[previous - 1])) --previous;
            elsewhere = previous > 0 && (line_[previous - 1] == ':' || line_[previous - 1] == '=');
        } else {
            elsewhere = !std::strchr("-([{\"'|*", before);
        }
        if (!elsewhere) break;
        begin = wordEnd;
        skipSeparators();
    }
    return line_.substr(begin, end - begin);
}

void LineFindings::finish()
{
    std::sort(used_.begin(), used_.end());
    std::vector<size_t> reach(used_.size());
    for (size_t k = 0; k < used_.size(); ++k) reach[k] = std::max(used_[k].second, k > 0 ? reach[k - 1] : 0);
    for (Pending& p : pending_) {
        if (p.label.data()) {
            const std::string_view words = labelWords(p.label, reach);
            if (!words.empty()) {
                const QString label = q(words).toLower();
                p.detection.kind = kindForLabel(label);
                p.detection.labels.insert(QStringLiteral("key"), label);
            }
        }
        out_.add(std::move(p.detection), index_, p.radius);
    }
    pending_.clear();
}

}  // namespace vemra::Detectors::parts
