/*
 * Reads and edits recovery-code text line by line: lines splits at line feeds, isUsed and code
 * test for and strip the "[used] " marker, and firstUnused and toggling build on these to pick or
 * flip one line.
 */
#include "RecoveryCodes.h"

#include "Bytes.h"
#include "Text.h"

namespace vemra {

bool RecoveryCodes::isRecoveryEntry(const EntryName& name)
{
    const QStringList parts = name.components();
    return !parts.isEmpty() && parts.first() == u"recovery";
}

QStringList RecoveryCodes::lines(const QString& text) { return text.split(u'\n'); }

bool RecoveryCodes::isUsed(const QString& line) { return line.startsWith(usedPrefix); }

QString RecoveryCodes::code(const QString& line) { return isUsed(line) ? line.mid(usedPrefix.size()) : line; }

std::optional<QString> RecoveryCodes::firstUnused(const QString& text)
{
    QStringList all = lines(text);
    std::optional<QString> found;
    for (QString& line : all) {
        // Codes saved with CR LF line ends: the CR is no part of the code.
        if (line.endsWith(u'\r')) line.chop(1);
        // Skips marked lines and lines that are empty or only whitespace; a line holding just a CR
        // is empty after the chop.
        if (!isUsed(line) && !text::trimmedWhitespace(line).isEmpty()) {
            found = line;
            break;
        }
    }
    for (QString& line : all) wipe(line);
    return found;
}

QString RecoveryCodes::toggling(qsizetype line, const QString& text)
{
    QStringList all = lines(text);
    if (line < 0 || line >= all.size()) return text;
    // Flips the marker: "abc" becomes "[used] abc", and "[used] abc" becomes "abc".
    QString changed = isUsed(all[line]) ? code(all[line]) : usedPrefix + all[line];
    // The swap leaves the old line in changed, which is then wiped like the split copies below.
    std::swap(all[line], changed);
    wipe(changed);
    QString joined = all.join(u'\n');
    for (QString& piece : all) wipe(piece);
    return joined;
}

}  // namespace vemra
