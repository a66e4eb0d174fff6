#pragma once

#include <QString>

namespace vemra::views::strings {

// Key names as a Linux keyboard has them (Command is Ctrl, Control is Meta);
// every shown shortcut text is built here.
inline QString newEntryKeys() { return QStringLiteral("Ctrl+N"); }
inline QString copyKeys() { return QStringLiteral("Ctrl+Shift+C"); }
inline QString revealKeys() { return QStringLiteral("Ctrl+Shift+R"); }
inline QString paletteKeys() { return QStringLiteral("Ctrl+K"); }
inline QString sidebarKeys() { return QStringLiteral("Ctrl+Meta+S"); }
inline QString refreshKeys() { return QStringLiteral("Ctrl+R"); }
inline QString copyFromPaletteKeys() { return QStringLiteral("Ctrl+\u21A9"); }

inline QString hideSidebarHelp() { return QStringLiteral("Hide sidebar (%1)").arg(sidebarKeys()); }
inline QString showSidebarHelp() { return QStringLiteral("Show sidebar (%1)").arg(sidebarKeys()); }
inline QString newEntryHelp() { return QStringLiteral("New entry (%1)").arg(newEntryKeys()); }

// A rehearsal's main window says what it is: its vault goes when it closes.
inline QString rehearsalWindowTitle() { return QStringLiteral("Vemra (Dry Run)"); }
inline QString rehearsalBanner()
{
    return QStringLiteral("Dry run on a throwaway vault: entries made here go when this window closes.");
}

}  // namespace vemra::views::strings
