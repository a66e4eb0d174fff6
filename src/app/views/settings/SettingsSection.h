#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vemra::views {

// The sections of the settings window, in the order of its list; stored by
// their raw values under "settingsSection".
enum class SettingsSection { general, backup, trusted, agents };

namespace settingsSection {
const QList<SettingsSection>& all();
QString rawValue(SettingsSection section);
// Exactly the four raw values; none for any other text.
std::optional<SettingsSection> fromRaw(const QString& raw);
QString title(SettingsSection section);
QString symbol(SettingsSection section);
}  // namespace settingsSection

}  // namespace vemra::views
