#pragma once

#include "DetectorParts.h"

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vemra::Detectors::parts {

// The findings of the line rules on one line: every credential on it, each
// value standing where no earlier one does.
class LineFindings {
public:
    LineFindings(int index, std::string_view line, Findings& out) : index_(index), line_(line), out_(out) {}

    bool add(CandidateKind kind, std::string_view value, Labels labels, int radius) { return add(kind, q(value), value, std::move(labels), radius); }
    // `raw` is where the value stands in the line; `value` what it stands
    // for; `more`, the further pieces it stands in, on this line or below.
    bool add(CandidateKind kind, QString value, std::string_view raw, Labels labels, int radius,
             const std::vector<Detection::Span>& more = {});
    // A label rule's value; its label, the words before the sign, is read
    // once every value on the line is known.
    bool addLabelled(std::string_view label, QString value, std::string_view raw, const std::vector<Detection::Span>& more = {});
    // Whether only values with a secret's shape are taken where the line is
    // commented out (looked at once a value is found).
    void takeOnlySecretShapesWhereCommentedOut(bool only) { secretShapesOnly_ = only; }
    // Bytes [begin, end) belong to a finding of another rule.
    void hold(size_t begin, size_t end) { use(begin, end); }
    bool any() const { return !used_.empty(); }

    // Hands the findings on.
    void finish();

private:
    struct Pending {
        Detection detection;
        int radius;
        std::string_view label;  // a label rule's
    };
    // The label words of a label rule's match, without what belongs to
    // something else on the line; `reach[k]` is the furthest end of the
    // ranges used up to the k-th by where they begin (`used_` sorted so).
    std::string_view labelWords(std::string_view label, const std::vector<size_t>& reach) const;
    void use(size_t begin, size_t end);
    bool overlapsUsed(size_t begin, size_t end) const;

    int index_;
    std::string_view line_;
    Findings& out_;
    // Every range used, and their union in order (begin to end): a line of
    // thousands of values costs each a look, not one per value before it.
    std::vector<std::pair<size_t, size_t>> used_;
    std::map<size_t, size_t> union_;
    QHash<QString, size_t> values_;  // and which pending finding holds each
    std::vector<Pending> pending_;
    bool secretShapesOnly_ = false;
    std::optional<bool> commentedOut_;
};

}  // namespace vemra::Detectors::parts
