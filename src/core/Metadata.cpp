/*
 * Reads and writes an entry's "key: value" lines. parsing splits the text at line feeds and skips
 * lines without a colon. Plain keys go straight to put; any other key is checked by keyProblem and
 * stored through set, which lower-cases and trims. put updates an existing key in place, so a
 * repeated key keeps its first position and its last value. Serializing reserves serializedSize
 * and folds line feeds, so each field stays one line.
 */
#include "Metadata.h"

#include "Text.h"
#include "VemraError.h"

#include <QList>

#include <algorithm>

namespace vemra {

namespace {

// A key of lower-case letters, digits, "_" and "-" needs no lower-casing and
// has no problem; the usual ones share one string.
std::optional<QString> plainKey(QStringView key)
{
    // An empty key takes the checked path, where keyProblem rejects it and parsing drops the line.
    if (key.isEmpty()) return std::nullopt;
    for (QChar c : key) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-')) return std::nullopt;
    }
    // Returning the shared constant lets the many parsed entries with common keys share one
    // string's data.
    for (const QString* known : {&Metadata::created, &Metadata::modified, &Metadata::filename, &Metadata::host,
                                 &Metadata::username, &Metadata::url, &Metadata::keyfile, &Metadata::description,
                                 &Metadata::keyID, &Metadata::service, &Metadata::database})
        if (*known == key) return *known;
    return key.toString();
}

}  // namespace

Metadata Metadata::parsing(QStringView text)
{
    Metadata m;
    // Each line yields at most one field, so line feeds plus one bounds the count.
    m.fields.reserve(size_t(text.count(u'\n')) + 1);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0) end = text.size();
        const QStringView line = text.sliced(at, end - at);
        at = end + 1;
        const qsizetype colon = line.indexOf(u':');
        // Lines without a colon, including empty separator lines, are ignored.
        if (colon < 0) continue;
        const QStringView key = text::trimmedWhitespace(line.first(colon));
        QString value = text::trimmedWhitespace(line.sliced(colon + 1)).toString();
        if (std::optional<QString> plain = plainKey(key)) {
            m.put(std::move(*plain), std::move(value));
        } else {
            const QString raw = key.toString();
            // A bad key in stored text drops only its own line, where set would throw.
            if (keyProblem(raw)) continue;
            m.set(raw, value);
        }
    }
    return m;
}

std::optional<QString> Metadata::keyProblem(const QString& key)
{
    // The checks run on the same lower-cased, trimmed form that set stores, so " @x" is refused
    // even though its raw form starts with a space.
    const QString k = text::trimmedWhitespace(key.toLower());
    if (k.isEmpty()) return QStringLiteral("a field needs a name");
    if (k.contains(u':')) return QStringLiteral("field name \"%1\" contains \":\"").arg(text::escapedControls(key));
    if (k.startsWith(u'@')) return QStringLiteral("field name \"%1\" starts with \"@\"").arg(text::escapedControls(key));
    if (k.contains(u'\n') || k.contains(u'\r'))
        return QStringLiteral("field name \"%1\" contains a line break").arg(text::escapedControls(key));
    if (std::any_of(k.begin(), k.end(), [](QChar c) { return text::isControl(c.unicode()); }))
        return QStringLiteral("field name \"%1\" contains a control character").arg(text::escapedControls(key));
    return std::nullopt;
}

void Metadata::set(const QString& key, const QString& value)
{
    if (const auto problem = keyProblem(key)) throw VemraError::usage(*problem);
    const QString k = text::trimmedWhitespace(key.toLower());
    QString v = value;
    // Folding happens before trimming, so a trailing "\n" becomes a space and is then trimmed
    // away.
    v.replace(u'\n', u' ');
    v = text::trimmedWhitespace(v);
    put(k, std::move(v));
}

void Metadata::put(QString key, QString value)
{
    for (Field& f : fields) {
        if (f.key == key) {
            f.value = std::move(value);
            return;
        }
    }
    fields.push_back({std::move(key), std::move(value)});
}

std::optional<QString> Metadata::operator[](const QString& key) const
{
    // Lookup lower-cases but does not trim, unlike set.
    const QString k = key.toLower();
    for (const Field& f : fields)
        if (f.key == k) return f.value;
    return std::nullopt;
}

void Metadata::remove(const QString& key)
{
    const QString k = key.toLower();
    std::erase_if(fields, [&](const Field& f) { return f.key == k; });
}

std::vector<Metadata::Field> Metadata::userFields() const
{
    std::vector<Field> out;
    std::copy_if(fields.begin(), fields.end(), std::back_inserter(out),
                 [](const Field& f) { return f.key != created && f.key != modified; });
    return out;
}

QString Metadata::serialized() const
{
    QString out;
    out.reserve(serializedSize());
    appendSerialized(out);
    return out;
}

void Metadata::appendSerialized(QString& out) const
{
    for (const Field& f : fields) {
        out += f.key;
        out += u": ";
        const qsizetype at = out.size();
        out += f.value;
        // fields is public and may hold line feeds put there directly; only the appended copy is
        // folded.
        std::replace(out.begin() + at, out.end(), u'\n', u' ');
        out += u'\n';
    }
}

qsizetype Metadata::serializedSize() const
{
    qsizetype n = 0;
    // The 3 counts ": " and the line feed; folding keeps the length, so the count is exact.
    for (const Field& f : fields) n += f.key.size() + f.value.size() + 3;
    return n;
}

}  // namespace vemra
