#pragma once

#include "core/scan/results/ScanCandidate.h"

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

// What of a text a scan may keep, judged by the shape of its words alone:
// whatever the rules found and whatever a word names, a word that could be a
// secret is masked before a candidate keeps a line or a label.
namespace vemra::secretShapes {

// `text` with every token that could be a secret by its shape masked as the
// context masks are ("•••••••• 12 chars"). A token is a run of non-space
// characters; quotes, brackets and the signs of settings ("name=", "name:",
// "&", ",") part it. A part stays as it is when it is a plain word or name
// ("NODE_ENV", "db-primary", "/srv/app/run.sh"), a short number, a date,
// time or version, a host name or mail address, a file name, an access key's
// id, or a web address made of these (its password aside); a token of fewer
// than six characters stays too. Any
// other part of six characters or more is masked (letters in both cases that
// spell no words among them), and so are shorter ones with digits when a
// token holds more than one. A token is judged whole too: one of eight
// characters or more that mixes letters with marks as generated passwords do
// and is no path, address, number, date, version, code or list of settings,
// words joined by signs with a number, a token cut by marks into pieces too
// short to judge, and a quoted word full of marks are masked whole. Masks
// already in the text stay as they are: masking twice changes nothing.
QString masked(const QString& text);

// Where masks already stand in `text` ([begin, end) in UTF-16 units): runs
// of bullets with the count that may follow them ("•••••••• 12 chars"), and
// the ends a long value's mask shows ("ghp_…aB3d").
std::vector<std::pair<qsizetype, qsizetype>> masksIn(QStringView text);

// Where a web address points: its scheme, host and port, without user
// information, path, query or fragment. Empty when it names no host.
QString place(QStringView url);

// Labels as a candidate keeps them, and as an import writes them: "url" as
// its place, and every other value (an access key's id and the text's
// source aside) dropped when it holds something shaped like a secret.
Labels kept(Labels labels);

// A candidate found in text with its lines through `masked` and its labels
// through `kept`; its name stays as it is.
ScanCandidate kept(const ScanCandidate& candidate);

// The result as the scan store keeps it: each candidate through `kept`, so
// that what is stored is safe by its shape whoever made it (a result saved
// by an older build included). Names and decisions stay as they are.
ScanResult kept(ScanResult result);

}  // namespace vemra::secretShapes
