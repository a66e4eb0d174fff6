/*
 * Reads preferences from AppSettings' store. In a rehearsal, writes go to an in-memory overlay
 * instead, and reads look in that overlay first. The typed getters turn malformed or out-of-range
 * stored values into defaults or bounds.
 */
#include "ViewSettings.h"

#include "app/AppSettings.h"

#include <algorithm>
#include <cmath>

namespace vemra::views {

QVariant ViewSettings::value(const QString& key) const
{
    if (auto it = overlay_.constFind(key); it != overlay_.constEnd()) return *it;
    return AppSettings::store().value(key);
}

void ViewSettings::setValue(const QString& key, const QVariant& value)
{
    if (rehearsal_) overlay_.insert(key, value);
    else AppSettings::store().setValue(key, value);
}

double ViewSettings::width(const QString& key, Range range) const
{
    const QVariant stored = value(key);
    bool ok = false;
    // INI files hand numbers back as text.
    const double width = stored.isValid() ? stored.toString().toDouble(&ok) : 0;
    if (!ok || !std::isfinite(width)) return range.fallback;
    return std::clamp(width, range.lower, range.upper);
}

void ViewSettings::setWidth(const QString& key, double width) { setValue(key, width); }

QString ViewSettings::collapsedGroups() const
{
    const QVariant stored = value(collapsedGroupsKey);
    // A stored value of any other type reads as an empty string.
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

void ViewSettings::setCollapsedGroups(const QString& raw) { setValue(collapsedGroupsKey, raw); }

QString ViewSettings::settingsSection() const
{
    const QVariant stored = value(settingsSectionKey);
    // Anything but a string, including nothing stored, reads as the "general" section.
    return stored.typeId() == QMetaType::QString ? stored.toString() : QStringLiteral("general");
}

void ViewSettings::setSettingsSection(const QString& raw) { setValue(settingsSectionKey, raw); }

}  // namespace vemra::views
