/*
 * Maps each settings section to its stored raw value, its display title and its symbol name
 * through one table, which every lookup scans in order. all() keeps the list order separately from
 * the table.
 */
#include "SettingsSection.h"

#include "SettingsTexts.h"

namespace vemra::views {

namespace S = SettingsTexts;

namespace {

// raw is the text stored for the section; symbol is the name SettingsRow hands to theme::symbol.
struct SectionInfo {
    SettingsSection section;
    const char* raw;
    QString title;
    const char* symbol;
};

const QList<SectionInfo>& infos()
{
    // Built on the first call, so the SettingsTexts strings it copies are read at run time rather
    // than during static initialisation.
    static const QList<SectionInfo> list{
        {SettingsSection::general, "general", S::general, "gearshape"},
        {SettingsSection::backup, "backup", S::backup, "externaldrive.badge.icloud"},
        {SettingsSection::trusted, "trusted", S::trusted, "person.2"},
        {SettingsSection::agents, "agents", S::agents, "cpu"},
    };
    return list;
}

const SectionInfo& info(SettingsSection section)
{
    for (const SectionInfo& i : infos())
        if (i.section == section) return i;
    // Only for a value missing from the table; it then falls back to the first entry, general.
    return infos().front();
}

}  // namespace

namespace settingsSection {

const QList<SettingsSection>& all()
{
    // Must list the same four sections as the table; it sets the window's list order.
    static const QList<SettingsSection> list{SettingsSection::general, SettingsSection::backup, SettingsSection::trusted,
                                             SettingsSection::agents};
    return list;
}

// SettingsSection::backup gives "backup".
QString rawValue(SettingsSection section) { return QString::fromLatin1(info(section).raw); }

std::optional<SettingsSection> fromRaw(const QString& raw)
{
    for (const SectionInfo& i : infos())
        if (raw == QLatin1String(i.raw)) return i.section;
    return std::nullopt;
}

QString title(SettingsSection section) { return info(section).title; }
QString symbol(SettingsSection section) { return QString::fromLatin1(info(section).symbol); }

}  // namespace settingsSection

}  // namespace vemra::views
