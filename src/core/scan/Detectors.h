#pragma once

#include "core/scan/rules/Detection.h"
#include "core/scan/text/Regex.h"

#include <QSet>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

// Decides which pieces of a file's text are credentials. Pure functions over
// shared immutable patterns: safe to call from several threads at once.
namespace vemra::Detectors {

// Lines of one text as UTF-8 views into it (split at LF, carriage returns
// removed from both ends, empty lines kept). Index k is line k + 1.
using Lines = std::vector<std::string_view>;
// Indexes of lines that already produced or served a detection.
using Taken = std::vector<char>;

Lines splitLines(std::string_view text);

// Every finding in one file's text, sorted by line (stable). `fileName` is the
// file's last path component; `fromImage` relaxes the rules for recognised text.
std::vector<Detection> detect(const QString& text, const QString& fileName, bool fromImage);
// The same over valid UTF-8.
std::vector<Detection> detect(std::string_view utf8, const QString& fileName, bool fromImage);

const QSet<QString>& stopWords();
inline constexpr std::string_view ageIdentityHeader = "AGE-SECRET-KEY-1";

const Regex& awsKeyID();
const Regex& awsSecret();
const Regex& knownToken();
const Regex& strongLabel();
const Regex& weakLabel();
const Regex& labelLine();
const Regex& anyLabelLine();
const Regex& bareLabelLine();
const Regex& bareUserLine();
const Regex& bareEmail();
const Regex& listMarker();
const Regex& userLabel();
const Regex& hostLabel();
const Regex& bareHost();
const Regex& userAtHost();
const Regex& bareURL();
const Regex& credentialURL();
const Regex& recoveryCode();
const Regex& envSecret();
// The label and env rules for a quoted value: groups 1 (label or name), 2 or 3 (the value).
const Regex& strongLabelQuoted();
const Regex& weakLabelQuoted();
const Regex& envSecretQuoted();
const Regex& strongLabelToLineEnd();
// Where the values of strongLabel and weakLabel, envSecret and
// strongLabelToLineEnd run on to, past the characters the rule takes.
const Regex& wordRun();
const Regex& envWordRun();
const Regex& lineRun();

// Whether a URL scheme (lower case, without a "+driver" part) names a
// database system: a password in such a URL is a database's.
bool isDatabaseScheme(const QString& scheme);

// The host a "url" label names, or empty. A JDBC URL
// ("jdbc:postgresql://db.internal:5432/billing") names its inner URL's.
QString urlHost(const QString& url);

// Rules that look beyond one line.
Labels contextLabels(int index, const Lines& lines, int radius);
CandidateKind kindForLabel(const QString& label);
bool looksLikeSecret(const QString& value);
std::vector<Detection> labelThenValue(const Lines& lines, Taken& taken);
std::vector<Detection> recoveryBlocks(const Lines& lines, const Taken& taken);
std::vector<Detection> bareSecretFile(const Lines& lines, const QString& fileName, int minimumLength);

// Whether a file is a secret as a whole (key file, password database, client
// file, certificate store). Reads at most 64000 bytes, and only when the name
// does not settle it; a file that is not a plain regular file gives no kind.
std::optional<CandidateKind> wholeFileKind(const QString& path, qint64 size);

// The same in two steps for a caller that reads the file itself: by name
// alone (`settled` false when the content must be looked at), then by the
// file's content (`contents` nullopt when it could not be read).
struct NameVerdict {
    bool settled = false;
    std::optional<CandidateKind> kind;
};
NameVerdict wholeFileKindByName(const QString& fileName, qint64 size);
std::optional<CandidateKind> wholeFileKindByContent(const QString& fileName, std::optional<std::string_view> contents);
inline constexpr qint64 maximumWholeFileBytes = 64000;

// URL user-info passwords ("scheme://user:password@") replaced by the mask of
// their length; used wherever text near a finding is kept.
QString maskURLPasswords(const QString& text);

// The per-line shortcuts only skip patterns that cannot match; a test turns
// them off to check that the findings stay the same.
void setShortcutsForTesting(bool enabled);

}  // namespace vemra::Detectors
