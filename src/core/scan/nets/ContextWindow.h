#pragma once

#include "core/scan/rules/Detection.h"

#include <QString>

#include <string_view>
#include <utility>

// What of a text a candidate shows around its finding: the lines about it
// and, of a long line, a stretch around where the finding stands. The card
// shows it, and the labels are read from it and from nothing else, so each
// finding of a line of thousands costs that stretch, not the whole line.
namespace vemra::contextWindow {

// Bytes of a long line shown on either side of a finding.
constexpr size_t reach = 200;
// A line up to this long is shown whole.
constexpr size_t wholeLine = 3 * reach;

// The longest line a candidate shows, in characters (UTF-16 units): a whole
// line of up to `wholeLine` bytes, or a long line's part, with room for
// masks longer than what they hide.
constexpr qsizetype longestShownLine = 4 * qsizetype(wholeLine);
// How many lines beyond its window a candidate's labels may come from (one
// for each of a user, host and web address).
constexpr int labelLinesBeyond = 3;

// The longest context a scan keeps for a candidate of `lineCount` lines (0
// for a whole file, whose context is its name): its window and the lines
// beyond it, each after a "…" line, none longer than `longestShownLine`.
qint64 longestContext(qint64 lineCount);
// `candidate` with each line of its context longer than `longestShownLine`
// cut short, a "…" at its end: as a scan keeps it, whatever made it.
ScanCandidate bounded(const ScanCandidate& candidate);

// The lines shown with `d` among `lineCount`, 0-based and inclusive: from two
// before its first line to two after its last; first > last when none is.
std::pair<int, int> lines(const Detection& d, int lineCount);

// The part [begin, end) of a line shown with a finding, in bytes. A cut
// falls on white space (kept in the part) where there is some near it;
// elsewhere it cuts a token in two, and the pieces of it in the part,
// [begin, open) and [close, end), are hidden, not shown.
struct Cut {
    size_t begin = 0, end = 0;
    size_t open = 0, close = 0;
    bool before = false, after = false;  // something of the line is left out there
    bool whole() const { return !before && !after; }
};

// The part of line `index` (0-based) shown with `d`: all of a line of up to
// `wholeLine` bytes; of a longer one, `reach` bytes on either side of where
// the finding stands on it (not of its value written again further on), or,
// on a line without any, on either side of where the finding stands on its
// own line.
Cut cut(std::string_view line, int index, const Detection& d);

// `labels` without those read near the finding (a user, host, web address
// or database) that `context`, what its candidate shows, does not show as
// written or in another notation: nobody was shown where they came from.
// The finding's own ("key", "key_id", "source") stay.
Labels shown(Labels labels, const QString& context);

}  // namespace vemra::contextWindow
