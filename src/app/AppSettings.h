#pragma once

#include <QDateTime>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace vemra {

// The application's stored preferences (QSettings, organisation and
// application "Vemra"). Every read goes to the settings afresh, so a change
// made elsewhere applies at the next use. A stored value of the wrong type
// (QSettings' INI files hand back text) counts as absent: only the forms this
// class writes are accepted.
//
// A rehearsal (dry run) shares the settings file with the user's real copy of
// the application, so its writes stay in memory for the process instead.
class AppSettings {
public:
    static inline const QString clipboardSecondsKey = QStringLiteral("clipboardSeconds");
    static inline const QString revealSecondsKey = QStringLiteral("revealSeconds");
    static inline const QString mirrorEnabledKey = QStringLiteral("mirrorEnabled");
    static inline const QString mirrorDestinationKey = QStringLiteral("mirrorDestination");
    static inline const QString lastBackupKey = QStringLiteral("lastBackup");
    static inline const QString lastBackupEntriesKey = QStringLiteral("lastBackupEntries");
    static inline const QString sidebarVisibleKey = QStringLiteral("sidebarVisible");
    // What restore rehearsals report to the user's real copy of the program.
    static inline const QString restoreTestedKey = QStringLiteral("restoreTested");
    static inline const QString restoreTestedAtKey = QStringLiteral("restoreTestedAt");
    static inline const QString trustedRestoreTestedKey = QStringLiteral("trustedRestoreTested");
    static inline const QString trustedRestoreTestedAtKey = QStringLiteral("trustedRestoreTestedAt");

    // The settings window's steppers.
    static constexpr int clipboardSecondsDefault = 20, clipboardSecondsMin = 5, clipboardSecondsMax = 120;
    static constexpr int revealSecondsDefault = 30, revealSecondsMin = 5, revealSecondsMax = 300;

    explicit AppSettings(bool rehearsal = false) : rehearsal_(rehearsal) {}

    bool isRehearsal() const { return rehearsal_; }

    // Clamped to the settings window's range.
    int clipboardSeconds() const;
    void setClipboardSeconds(int seconds);
    int revealSeconds() const;
    void setRevealSeconds(int seconds);

    std::optional<bool> mirrorEnabled() const;
    void setMirrorEnabled(bool enabled);
    std::optional<QString> mirrorDestination() const;
    // None removes the key.
    void setMirrorDestination(const std::optional<QString>& path);
    std::optional<QDateTime> lastBackup() const;
    void setLastBackup(const QDateTime& moment);
    int lastBackupEntries() const;
    void setLastBackupEntries(int count);
    std::optional<bool> sidebarVisible() const;
    void setSidebarVisible(bool visible);

    // A successful restore rehearsal (as a trusted person or with the key).
    // Written to the shared settings also from a rehearsal: that is its point.
    void recordRestoreRehearsal(bool trusted, const QDateTime& at);
    bool restoreTested(bool trusted) const;
    std::optional<QDateTime> restoreTestedAt(bool trusted) const;
    // After the backup key was replaced, earlier rehearsals no longer count.
    void resetRestoreRehearsals();

    // The settings file of the application ("Vemra"/"Vemra"), also while a
    // rehearsal keeps the toolkit's settings in its root.
    static QSettings store();

    // Strict readings of a stored value; none for any other form.
    static std::optional<bool> toBool(const QVariant& value);
    static std::optional<int> toInt(const QVariant& value);
    static std::optional<QDateTime> toDate(const QVariant& value);

private:
    std::optional<QVariant> value(const QString& key) const;
    void setValue(const QString& key, const std::optional<QVariant>& value);
    static void setShared(const QString& key, const QVariant& value);

    bool rehearsal_;
    QHash<QString, std::optional<QVariant>> overlay_;
};

}  // namespace vemra
