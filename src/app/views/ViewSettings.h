#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

namespace vemra::views {

// The windows' own stored preferences (QSettings "Vemra"/"Vemra"). A rehearsal
// shares the settings file with the real program, so its writes stay in memory.
class ViewSettings {
public:
    static inline const QString sidebarWidthKey = QStringLiteral("sidebarWidth");
    static inline const QString listWidthKey = QStringLiteral("listWidth");
    static inline const QString collapsedGroupsKey = QStringLiteral("collapsedSidebarGroups");
    static inline const QString settingsSectionKey = QStringLiteral("settingsSection");

    struct Range {
        double lower, upper, fallback;
    };
    static constexpr Range sidebarRange{180, 320, 220};
    static constexpr Range listRange{260, 520, 340};

    explicit ViewSettings(bool rehearsal = false) : rehearsal_(rehearsal) {}

    // A stored width outside its range (written by hand) is clamped, so it
    // cannot push a divider off the window; one that is not a number reads as
    // the default.
    double width(const QString& key, Range range) const;
    void setWidth(const QString& key, double width);
    QString collapsedGroups() const;
    void setCollapsedGroups(const QString& raw);
    QString settingsSection() const;
    void setSettingsSection(const QString& raw);

private:
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

    bool rehearsal_;
    QHash<QString, QVariant> overlay_;
};

}  // namespace vemra::views
