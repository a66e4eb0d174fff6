#pragma once

#include "EntryName.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// Text operations on a recovery-code secret: one code per line, a used code
// marked by "[used] " at the start of its line.
class RecoveryCodes {
public:
    static inline const QString usedPrefix = QStringLiteral("[used] ");

    // The first component of the name is "recovery".
    static bool isRecoveryEntry(const EntryName& name);
    // Split at every line feed, empty lines kept: joining with "\n" gives the
    // text back. A CR before the line feed stays in its line.
    static QStringList lines(const QString& text);
    static bool isUsed(const QString& line);
    // The line without the marker.
    static QString code(const QString& line);
    // The first unused line that is not blank, without a line-ending CR.
    static std::optional<QString> firstUnused(const QString& text);
    // The text with that line's marker added or removed; unchanged for an
    // index out of range.
    static QString toggling(qsizetype line, const QString& text);
};

}  // namespace vemra
