/*
 * Reads an access-key CSV export into one key ID, secret and optional user name. The text gets
 * uniform line ends and is split into rows by parseRow, and rows whose fields are all empty are
 * dropped. When the first row names both a key and a secret column, the second row supplies the
 * values; otherwise the first row is read as a headerless key,secret pair.
 */
#include "AccessKeyImport.h"

#include <QList>

namespace vemra {

namespace {

// Strips only spaces and tabs from both ends, so " ab\t" gives "ab"; other whitespace stays, and
// an all-blank string gives an empty one.
QString trimmedSpacesAndTabs(const QString& s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && (s[begin] == u' ' || s[begin] == u'\t')) ++begin;
    while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t')) --end;
    return s.mid(begin, end - begin);
}

template <class Pred>
int firstColumn(const QStringList& header, Pred pred)
{
    for (int i = 0; i < header.size(); ++i)
        if (pred(header[i])) return i;
    return -1;
}

}  // namespace

// A double quote switches quoting on or off anywhere in a field and is not kept; inside quotes a
// doubled quote yields one. The line a,"b,""c""" gives the fields a and b,"c".
QStringList AccessKeyImport::parseRow(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                field.append(u'"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == u',' && !quoted) {
            fields.append(field);
            field.clear();
        } else {
            field.append(c);
        }
    }
    // The last field is always appended, so k unquoted commas give k+1 fields and an empty line
    // gives one empty field.
    fields.append(field);
    return fields;
}

std::optional<AccessKeyImport> AccessKeyImport::parse(const QString& csv)
{
    QString text = csv;
    text.remove(QChar(0xFEFF));
    // Every U+FEFF is removed wherever it stands; CRLF must become LF before lone CR does, or each
    // CRLF would turn into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    QList<QStringList> rows;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        QStringList fields = parseRow(line);
        // A line of only commas, such as ",,", parses to empty fields and is skipped like a blank
        // line.
        const bool allEmpty = std::all_of(fields.cbegin(), fields.cend(), [](const QString& f) { return f.isEmpty(); });
        if (!allEmpty) rows.append(fields);
    }
    if (rows.isEmpty()) return std::nullopt;

    QStringList header;
    for (const QString& f : rows.first()) header.append(trimmedSpacesAndTabs(f.toLower()));
    const int keyColumn = firstColumn(header, [](const QString& h) {
        return h.contains(QLatin1String("access key id")) || h == QLatin1String("key id") || h == QLatin1String("access_key_id") ||
               h == QLatin1String("aws_access_key_id");
    });
    const int secretColumn = firstColumn(header, [](const QString& h) {
        return h.contains(QLatin1String("secret access key")) || h == QLatin1String("secret") || h == QLatin1String("secret_access_key") ||
               h == QLatin1String("aws_secret_access_key");
    });
    const int userColumn = firstColumn(header, [](const QString& h) {
        return h.contains(QLatin1String("user name")) || h == QLatin1String("username") || h == QLatin1String("user");
    });

    if (keyColumn >= 0 && secretColumn >= 0) {
        if (rows.size() < 2) return std::nullopt;
        const QStringList& row = rows[1];
        // A data row too short to hold either column yields nothing rather than a partial key.
        if (keyColumn >= row.size() || secretColumn >= row.size()) return std::nullopt;
        AccessKeyImport result{trimmedSpacesAndTabs(row[keyColumn]), trimmedSpacesAndTabs(row[secretColumn]), std::nullopt};
        if (userColumn >= 0 && userColumn < row.size()) {
            const QString user = trimmedSpacesAndTabs(row[userColumn]);
            if (!user.isEmpty()) result.userName = user;
        }
        return result;
    }
    const QStringList& first = rows.first();
    if (first.size() >= 2 && !first[0].isEmpty() && !first[1].isEmpty())
        return AccessKeyImport{trimmedSpacesAndTabs(first[0]), trimmedSpacesAndTabs(first[1]), std::nullopt};
    return std::nullopt;
}

}  // namespace vemra
