/*
 * Checks a model's naming proposal against the scanned candidate's own text, and answers lookups
 * from a cache that nothing in this file fills. validated builds one lowercased reference text
 * from the candidate's path, context and label values. It then empties each field that supported
 * cannot find backed up in that text. The description is dropped whole if any risky word in it is
 * missing from the reference. suggest only reads the cache by candidate id and otherwise returns
 * none.
 */
#include "Suggester.h"

#include <algorithm>

namespace vemra {

namespace {

// "-", "_" and "." count as word characters, so a host name like "db-02.lan" stays one word for
// the description check.
bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.'; }

// Spaces and tabs only, as the model's fields are single lines.
QString trimmedBlanks(const QString& text)
{
    // Example: " \tabc " moves begin to 2 and end to 5, giving "abc"; an all-blank text leaves
    // begin equal to end and returns empty.
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(begin, end - begin);
}

// Whether the scanned file backs `value` up: it occurs in the reference text,
// or else each of its longer pieces between "-", "_" and "." does.
bool supported(const QString& value, const QString& reference)
{
    // Only the value is lowered here; the reference must arrive already lowercased, as validated
    // builds it.
    const QString v = trimmedBlanks(value.toLower());
    if (v.isEmpty()) return false;
    // The marks of a masked value.
    if (v.contains(QChar(0x2022)) || v.contains(QChar(0x2026))) return false;
    // A value of punctuation alone, such as "---", is refused before the substring test.
    if (std::none_of(v.begin(), v.end(), [](QChar c) { return c.isLetterOrNumber(); })) return false;
    // Placeholder answers are refused even when the reference happens to contain them.
    if (v.endsWith(QLatin1String(" chars")) || v == QLatin1String("unknown") || v == QLatin1String("none") ||
        v == QLatin1String("n/a"))
        return false;
    // A substring match, so the value may also sit inside a longer word of the reference.
    if (reference.contains(v)) return true;
    QStringList pieces;
    QString piece;
    // Example: "db-prod01.local" splits into "db", "prod01" and "local"; two separators in a row
    // give an empty piece, which the length filter drops.
    for (QChar c : v) {
        if (c == u'-' || c == u'_' || c == u'.') {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;
    QStringList longPieces;
    for (const QString& p : pieces)
        if (p.size() >= 4) longPieces << p;
    // A value made only of short pieces, like "db-01", can pass only through the whole-value match
    // above.
    if (longPieces.isEmpty()) return false;
    return std::all_of(longPieces.begin(), longPieces.end(), [&](const QString& p) { return reference.contains(p); });
}

}  // namespace

std::optional<Suggestion> Suggester::suggest(const ScanCandidate& candidate, const QStringList& /*aliases*/) const
{
    // Keyed by candidate.id() alone; aliases play no part, and the stored suggestion is returned
    // as it is.
    if (const auto it = cache_.constFind(candidate.id()); it != cache_.constEnd()) return *it;
    // No model to ask here: nothing is asked and nothing is cached.
    return std::nullopt;
}

Suggestion Suggester::validated(const Suggestion& suggestion, const ScanCandidate& candidate, const QStringList& aliases)
{
    // Joining with a newline keeps a single-line value from matching across the end of one part
    // and the start of the next.
    QStringList parts{candidate.path(), candidate.context()};
    for (const QString& value : candidate.labels()) parts << value;
    const QString reference = parts.join(u'\n').toLower();

    Suggestion out = suggestion;
    // The alias test compares the unlowered server case-sensitively. Example: "web1", found in the
    // reference but not an alias, is cleared; "web1.lan" is kept.
    const bool serverKept = supported(suggestion.server, reference) &&
                            (aliases.contains(suggestion.server) || suggestion.server.contains(u'.'));
    if (!serverKept) out.server.clear();
    // kind and serverSecret are copied unchanged, with no check.
    if (!supported(suggestion.service, reference)) out.service.clear();
    if (!supported(suggestion.username, reference)) out.username.clear();
    if (!supported(suggestion.database, reference)) out.database.clear();

    if (!suggestion.description.isEmpty()) {
        QStringList lowered;
        for (const QString& alias : aliases) lowered << alias.toLower();
        QString word;
        bool keep = true;
        // A word is risky if it has four or more characters and holds a digit or separator, or if
        // it equals a lowered alias. Example: in "backup of db-02", "db-02" is risky, so it must
        // appear in the reference.
        auto check = [&] {
            if (word.isEmpty()) return;
            const bool marked = std::any_of(word.begin(), word.end(),
                                            [](QChar c) { return c.isDigit() || c == u'-' || c == u'_' || c == u'.'; });
            const bool risky = (word.size() >= 4 && marked) || lowered.contains(word);
            if (risky && !reference.contains(word)) keep = false;
            word.clear();
        };
        for (QChar c : suggestion.description.toLower()) {
            if (isWordCharacter(c)) word += c;
            else check();
        }
        // Catches the last word, which no separator follows.
        check();
        // One unsupported word drops the whole description, not just that word.
        if (!keep) out.description.clear();
    }
    return out;
}

}  // namespace vemra
