#include "Metadata.h"

#include "Text.h"
#include "VemraError.h"

#include <QList>

#include <algorithm>

namespace vemra {

Metadata Metadata::parsing(const QString& text)
{
    Metadata m;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        const QString key = text::trimmedWhitespace(line.left(colon).toString());
        if (keyProblem(key)) continue;
        m.set(key, text::trimmedWhitespace(line.mid(colon + 1).toString()));
    }
    return m;
}

std::optional<QString> Metadata::keyProblem(const QString& key)
{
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
    v.replace(u'\n', u' ');
    v = text::trimmedWhitespace(v);
    for (Field& f : fields) {
        if (f.key == k) {
            f.value = v;
            return;
        }
    }
    fields.push_back({k, v});
}

std::optional<QString> Metadata::operator[](const QString& key) const
{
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
    for (const Field& f : fields) out += f.key + QStringLiteral(": ") + QString(f.value).replace(u'\n', u' ') + u'\n';
    return out;
}

}  // namespace vemra
