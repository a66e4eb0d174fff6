#pragma once

#include "CandidateKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vemra {

using Labels = QMap<QString, QString>;

// One finding in one file. Holds only a masked rendering of the value: the
// importer reads the file again for the real one.
class ScanCandidate {
public:
    // `occurrence` tells apart findings of one kind on one line: 0 for the
    // first, 1 for the next, and so on.
    ScanCandidate(QString path, std::optional<int> line, int lineCount, CandidateKind kind, QString masked, Labels labels,
                  QString context, QString suggestedName, int occurrence = 0);

    // 12 hex digits of SHA-256("path|line-or-0|kind"), with "|n" added for
    // the n-th finding of the kind on the line from the second on: stable
    // across scans, and never shared by two findings.
    static QString identifier(const QString& path, std::optional<int> line, CandidateKind kind, int occurrence = 0);

    const QString& id() const { return id_; }
    const QString& path() const { return path_; }
    std::optional<int> line() const { return line_; }
    int lineCount() const { return lineCount_; }
    CandidateKind kind() const { return kind_; }
    const QString& masked() const { return masked_; }
    const Labels& labels() const { return labels_; }
    const QString& context() const { return context_; }
    const QString& suggestedName() const { return suggestedName_; }
    void setSuggestedName(const QString& name) { suggestedName_ = name; }
    // The same finding with less shown of what was found near it: the
    // scanner hides there what it found in other files.
    ScanCandidate hiding(QString context, Labels labels, QString suggestedName) const
    {
        ScanCandidate c = *this;
        c.context_ = std::move(context);
        c.labels_ = std::move(labels);
        c.suggestedName_ = std::move(suggestedName);
        return c;
    }
    QString fileName() const;

    QJsonObject toJson() const;
    // Keeps the stored id as it is. Throws ScanDecodingError.
    static ScanCandidate fromJson(const QJsonObject& object);

    friend bool operator==(const ScanCandidate&, const ScanCandidate&) = default;

private:
    ScanCandidate() = default;
    QString id_;
    QString path_;
    std::optional<int> line_;
    int lineCount_ = 0;
    CandidateKind kind_ = CandidateKind::password;
    QString masked_;
    Labels labels_;
    QString context_;
    QString suggestedName_;
};

// What the user decided about a candidate.
struct CandidateDecision {
    enum class Kind { imported, skipped };
    Kind kind = Kind::skipped;
    QString entry;  // the stored entry name, for imported only

    static CandidateDecision imported(const QString& entry) { return {Kind::imported, entry}; }
    static CandidateDecision skipped() { return {Kind::skipped, {}}; }

    QJsonObject toJson() const;
    static CandidateDecision fromJson(const QJsonObject& object);

    friend bool operator==(const CandidateDecision& a, const CandidateDecision& b)
    {
        return a.kind == b.kind && (a.kind == Kind::skipped || a.entry == b.entry);
    }
};

// A whole scan with the decisions taken since.
struct ScanResult {
    QStringList roots;
    QDateTime startedAt;
    QDateTime finishedAt;
    int filesScanned = 0;
    int filesSkipped = 0;
    QList<ScanCandidate> candidates;
    QMap<QString, CandidateDecision> decisions;
    // Files the user keeps as they are although values were imported from
    // them: no longer offered for sealing.
    QStringList kept;

    // Candidates without a decision, in the order found.
    QList<ScanCandidate> pending() const;

    QJsonObject toJson() const;
    // Compact JSON, dates in UTC to the second.
    QByteArray toJsonBytes() const;
    static ScanResult fromJson(const QJsonObject& object);
    static ScanResult fromJsonBytes(const QByteArray& json);

    friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

// Progress of a running scan; passed around, never stored.
struct ScanProgress {
    int filesScanned = 0;
    int candidates = 0;
    QString currentPath;

    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

// A scan result, candidate or decision that cannot be read; nothing is read partially.
class ScanDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace scanJson {
// ISO 8601 internet date-time in UTC with whole seconds and the zone "Z".
QString formatDate(const QDateTime& date);
// Only the exact form above; throws ScanDecodingError otherwise.
QDateTime parseDate(const QString& text);
}  // namespace scanJson

}  // namespace vemra
