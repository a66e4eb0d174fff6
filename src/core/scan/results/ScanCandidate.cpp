#include "ScanCandidate.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace vemra {

namespace {

[[noreturn]] void fail(const QString& what) { throw ScanDecodingError(what.toStdString()); }

QJsonValue required(const QJsonObject& o, const char* key)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd()) fail(QStringLiteral("Missing member \"%1\".").arg(QLatin1String(key)));
    return *it;
}

// No text the scanner writes holds a NUL character: one that does is not a
// result of a scan, and could end a path or name early where it is used.
const QString& withoutNul(const QString& text)
{
    if (text.contains(QChar(0))) fail(QStringLiteral("The scan result holds a NUL character."));
    return text;
}

QString requiredString(const QJsonObject& o, const char* key)
{
    const QJsonValue v = required(o, key);
    if (!v.isString()) fail(QStringLiteral("Member \"%1\" is not a string.").arg(QLatin1String(key)));
    return withoutNul(v.toString());
}

QString absolutePath(const QString& path, const char* what)
{
    if (!path.startsWith(u'/')) fail(QStringLiteral("A %1 is not an absolute path.").arg(QLatin1String(what)));
    return path;
}

int notNegative(int n, const char* key)
{
    if (n < 0) fail(QStringLiteral("Member \"%1\" is negative.").arg(QLatin1String(key)));
    return n;
}

int integerOf(const QJsonValue& v, const char* key)
{
    const double d = v.isDouble() ? v.toDouble() : NAN;
    if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        fail(QStringLiteral("Member \"%1\" is not an integer.").arg(QLatin1String(key)));
    return int(d);
}

int requiredInt(const QJsonObject& o, const char* key) { return integerOf(required(o, key), key); }

QJsonObject requiredObject(const QJsonObject& o, const char* key)
{
    const QJsonValue v = required(o, key);
    if (!v.isObject()) fail(QStringLiteral("Member \"%1\" is not an object.").arg(QLatin1String(key)));
    return v.toObject();
}

QJsonArray requiredArray(const QJsonObject& o, const char* key)
{
    const QJsonValue v = required(o, key);
    if (!v.isArray()) fail(QStringLiteral("Member \"%1\" is not an array.").arg(QLatin1String(key)));
    return v.toArray();
}

}  // namespace

namespace scanJson {

QString formatDate(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime parseDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) fail(QStringLiteral("Expected date string to be ISO8601-formatted."));
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!day.isValid() || !time.isValid()) fail(QStringLiteral("Expected date string to be ISO8601-formatted."));
    return QDateTime(day, time, Qt::UTC);
}

}  // namespace scanJson

ScanCandidate::ScanCandidate(QString path, std::optional<int> line, int lineCount, CandidateKind kind, QString masked,
                             Labels labels, QString context, QString suggestedName, int occurrence)
    : id_(identifier(path, line, kind, occurrence))
    , path_(std::move(path))
    , line_(line)
    , lineCount_(lineCount)
    , kind_(kind)
    , masked_(std::move(masked))
    , labels_(std::move(labels))
    , context_(std::move(context))
    , suggestedName_(std::move(suggestedName))
{
}

QString ScanCandidate::identifier(const QString& path, std::optional<int> line, CandidateKind kind, int occurrence)
{
    QString text = path + u'|' + QString::number(line.value_or(0)) + u'|' + candidateKind::rawValue(kind);
    if (occurrence > 0) text += u'|' + QString::number(occurrence + 1);
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(12));
}

QString ScanCandidate::fileName() const
{
    QString p = path_;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QJsonObject ScanCandidate::toJson() const
{
    QJsonObject labels;
    for (auto it = labels_.cbegin(); it != labels_.cend(); ++it) labels.insert(it.key(), it.value());
    QJsonObject o{
        {"id", id_},
        {"path", path_},
        {"lineCount", lineCount_},
        {"kind", candidateKind::rawValue(kind_)},
        {"masked", masked_},
        {"labels", labels},
        {"context", context_},
        {"suggestedName", suggestedName_},
    };
    if (line_) o.insert("line", *line_);
    return o;
}

ScanCandidate ScanCandidate::fromJson(const QJsonObject& o)
{
    ScanCandidate c;
    c.id_ = requiredString(o, "id");
    static const QRegularExpression idForm(QStringLiteral("^[0-9a-f]{12}$"));
    if (!idForm.match(c.id_).hasMatch()) fail(QStringLiteral("A candidate's id is not 12 lowercase hexadecimal digits."));
    c.path_ = absolutePath(requiredString(o, "path"), "candidate's path");
    const QJsonValue line = o.value("line");
    if (!line.isUndefined() && !line.isNull()) {
        c.line_ = integerOf(line, "line");
        if (*c.line_ < 1) fail(QStringLiteral("A candidate's line is not a line number (1 or more)."));
    }
    c.lineCount_ = notNegative(requiredInt(o, "lineCount"), "lineCount");
    const QString kind = requiredString(o, "kind");
    const auto k = candidateKind::fromRawValue(kind);
    if (!k) fail(QStringLiteral("Cannot initialize CandidateKind from invalid String value %1").arg(kind));
    c.kind_ = *k;
    c.masked_ = requiredString(o, "masked");
    const QJsonObject labels = requiredObject(o, "labels");
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it) {
        if (!it->isString()) fail(QStringLiteral("Label \"%1\" is not a string.").arg(withoutNul(it.key())));
        c.labels_.insert(withoutNul(it.key()), withoutNul(it->toString()));
    }
    c.context_ = requiredString(o, "context");
    c.suggestedName_ = requiredString(o, "suggestedName");
    return c;
}

QJsonObject CandidateDecision::toJson() const
{
    if (kind == Kind::imported) return QJsonObject{{"imported", QJsonObject{{"entry", entry}}}};
    return QJsonObject{{"skipped", QJsonObject{}}};
}

CandidateDecision CandidateDecision::fromJson(const QJsonObject& o)
{
    const bool imported = o.contains("imported"), skipped = o.contains("skipped");
    if (imported == skipped) fail(QStringLiteral("Invalid number of keys found, expected one."));
    if (skipped) {
        requiredObject(o, "skipped");
        return CandidateDecision::skipped();
    }
    return CandidateDecision::imported(requiredString(requiredObject(o, "imported"), "entry"));
}

QList<ScanCandidate> ScanResult::pending() const
{
    QList<ScanCandidate> out;
    for (const ScanCandidate& c : candidates)
        if (!decisions.contains(c.id())) out.append(c);
    return out;
}

QJsonObject ScanResult::toJson() const
{
    QJsonArray candidateArray;
    for (const ScanCandidate& c : candidates) candidateArray.append(c.toJson());
    QJsonObject decisionObject;
    for (auto it = decisions.cbegin(); it != decisions.cend(); ++it) decisionObject.insert(it.key(), it->toJson());
    QJsonObject object{
        {"roots", QJsonArray::fromStringList(roots)},
        {"startedAt", scanJson::formatDate(startedAt)},
        {"finishedAt", scanJson::formatDate(finishedAt)},
        {"filesScanned", filesScanned},
        {"filesSkipped", filesSkipped},
        {"candidates", candidateArray},
        {"decisions", decisionObject},
    };
    // Only when there is one: a result without stays as it was written before.
    if (!kept.isEmpty()) object.insert("kept", QJsonArray::fromStringList(kept));
    return object;
}

QByteArray ScanResult::toJsonBytes() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Compact); }

ScanResult ScanResult::fromJson(const QJsonObject& o)
{
    ScanResult r;
    for (const QJsonValue& v : requiredArray(o, "roots")) {
        if (!v.isString()) fail(QStringLiteral("Member \"roots\" holds a value that is not a string."));
        r.roots.append(absolutePath(withoutNul(v.toString()), "scanned folder"));
    }
    r.startedAt = scanJson::parseDate(requiredString(o, "startedAt"));
    r.finishedAt = scanJson::parseDate(requiredString(o, "finishedAt"));
    r.filesScanned = notNegative(requiredInt(o, "filesScanned"), "filesScanned");
    r.filesSkipped = notNegative(requiredInt(o, "filesSkipped"), "filesSkipped");
    QSet<QString> ids;
    for (const QJsonValue& v : requiredArray(o, "candidates")) {
        if (!v.isObject()) fail(QStringLiteral("Member \"candidates\" holds a value that is not an object."));
        r.candidates.append(ScanCandidate::fromJson(v.toObject()));
        // Decisions are kept by id: one id for two findings would decide both.
        if (const QString& id = r.candidates.back().id(); !ids.contains(id)) ids.insert(id);
        else fail(QStringLiteral("Two candidates have the id %1.").arg(id));
    }
    const QJsonValue decisions = o.value("decisions");
    if (!decisions.isUndefined()) {
        if (!decisions.isObject()) fail(QStringLiteral("Member \"decisions\" is not an object."));
        const QJsonObject d = decisions.toObject();
        for (auto it = d.constBegin(); it != d.constEnd(); ++it) {
            if (!it->isObject()) fail(QStringLiteral("Decision \"%1\" is not an object.").arg(withoutNul(it.key())));
            r.decisions.insert(withoutNul(it.key()), CandidateDecision::fromJson(it->toObject()));
        }
    }
    const QJsonValue kept = o.value("kept");
    if (!kept.isUndefined()) {
        if (!kept.isArray()) fail(QStringLiteral("Member \"kept\" is not an array."));
        for (const QJsonValue& v : kept.toArray()) {
            if (!v.isString()) fail(QStringLiteral("Member \"kept\" holds a value that is not a string."));
            r.kept.append(absolutePath(withoutNul(v.toString()), "kept file"));
        }
    }
    return r;
}

ScanResult ScanResult::fromJsonBytes(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) fail(QStringLiteral("The data is not valid JSON: %1").arg(error.errorString()));
    if (!doc.isObject()) fail(QStringLiteral("Expected a scan result object."));
    return fromJson(doc.object());
}

}  // namespace vemra
