/*
 * Reads and writes the application's settings in a QSettings store. The store is under the
 * rehearsal root's settings folder when that gives one, and in the native user-scope location
 * otherwise. Read values pass strict converters that accept only the right type or an exact text
 * form, so malformed entries read as absent and getters fall back to defaults or clamp. During
 * rehearsal, setValue writes to an in-memory overlay that value consults first.
 * recordRestoreRehearsal and the restore-test getters always use the real store.
 */
#include "AppSettings.h"
#include "RehearsalRoot.h"

#include <QRegularExpression>

#include <algorithm>

namespace vemra {

namespace {

// Only the four integer types count: a double or a bool holding a whole number does not.
bool isInteger(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

}  // namespace

// A fresh QSettings is built on each call; no instance is kept between calls.
QSettings AppSettings::store()
{
    // Where QSettings keeps an organisation's application on Unix.
    if (const std::optional<QString> folder = RehearsalRoot::userSettingsFolder())
        return QSettings(*folder + QStringLiteral("/Vemra/Vemra.conf"), QSettings::NativeFormat);
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vemra"), QStringLiteral("Vemra"));
}

// Text is accepted only as exactly "true" or "false", the form a text-based store may return.
// "True" or "1" read as absent.
std::optional<bool> AppSettings::toBool(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool) return value.toBool();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == u"true") return true;
        if (text == u"false") return false;
    }
    return std::nullopt;
}

std::optional<int> AppSettings::toInt(const QVariant& value)
{
    if (isInteger(value)) {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // Out-of-range values, such as 3000000000, read as absent rather than being truncated.
        if (ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return int(n);
        return std::nullopt;
    }
    if (value.metaType().id() == QMetaType::QString) {
        // At most nine digits, so toInt cannot overflow. "-5" passes, while "+5" or " 5" read as
        // absent.
        static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,9}$"));
        const QString text = value.toString();
        if (decimal.match(text).hasMatch()) return text.toInt();
    }
    return std::nullopt;
}

std::optional<QDateTime> AppSettings::toDate(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime && value.toDateTime().isValid()) return value.toDateTime();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString();
        // Only whole seconds with a Z suffix match; fractional seconds or numeric offsets read as
        // absent.
        static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
        if (!iso.match(text).hasMatch()) return std::nullopt;
        QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
        if (moment.isValid()) return moment.toUTC();
    }
    return std::nullopt;
}

std::optional<QVariant> AppSettings::value(const QString& key) const
{
    // The overlay may hold an empty optional for a key removed during rehearsal. That hides the
    // stored value.
    if (const auto it = overlay_.constFind(key); it != overlay_.constEnd()) return *it;
    const QSettings s = store();
    if (!s.contains(key)) return std::nullopt;
    return s.value(key);
}

void AppSettings::setValue(const QString& key, const std::optional<QVariant>& value)
{
    // During rehearsal the store is never written.
    if (rehearsal_) {
        overlay_.insert(key, value);
        return;
    }
    QSettings s = store();
    if (value)
        s.setValue(key, *value);
    else
        s.remove(key);
    s.sync();
}

void AppSettings::setShared(const QString& key, const QVariant& value)
{
    QSettings s = store();
    s.setValue(key, value);
    s.sync();
}

void AppSettings::recordRestoreRehearsal(bool trusted, const QDateTime& at)
{
    // The time is written as UTC ISO text, the form toDate accepts back.
    setShared(trusted ? trustedRestoreTestedKey : restoreTestedKey, QVariant(true));
    setShared(trusted ? trustedRestoreTestedAtKey : restoreTestedAtKey, QVariant(at.toUTC().toString(Qt::ISODate)));
}

bool AppSettings::restoreTested(bool trusted) const
{
    const QSettings s = store();
    const QString key = trusted ? trustedRestoreTestedKey : restoreTestedKey;
    // A missing or malformed entry counts as not tested.
    return s.contains(key) && toBool(s.value(key)).value_or(false);
}

std::optional<QDateTime> AppSettings::restoreTestedAt(bool trusted) const
{
    const QSettings s = store();
    const QString key = trusted ? trustedRestoreTestedAtKey : restoreTestedAtKey;
    return s.contains(key) ? toDate(s.value(key)) : std::nullopt;
}

void AppSettings::resetRestoreRehearsals()
{
    // Goes through setValue, so during rehearsal only the overlay changes; the timestamps are left
    // in place.
    setValue(restoreTestedKey, QVariant(false));
    setValue(trustedRestoreTestedKey, QVariant(false));
}

int AppSettings::clipboardSeconds() const
{
    const auto v = value(clipboardSecondsKey);
    const std::optional<int> n = v ? toInt(*v) : std::nullopt;
    // An out-of-range value is pulled to the nearest bound. A missing or malformed value gives the
    // default.
    return n ? std::clamp(*n, clipboardSecondsMin, clipboardSecondsMax) : clipboardSecondsDefault;
}

void AppSettings::setClipboardSeconds(int seconds) { setValue(clipboardSecondsKey, QVariant(seconds)); }

int AppSettings::revealSeconds() const
{
    const auto v = value(revealSecondsKey);
    const std::optional<int> n = v ? toInt(*v) : std::nullopt;
    return n ? std::clamp(*n, revealSecondsMin, revealSecondsMax) : revealSecondsDefault;
}

void AppSettings::setRevealSeconds(int seconds) { setValue(revealSecondsKey, QVariant(seconds)); }

std::optional<bool> AppSettings::mirrorEnabled() const
{
    const auto v = value(mirrorEnabledKey);
    return v ? toBool(*v) : std::nullopt;
}

void AppSettings::setMirrorEnabled(bool enabled) { setValue(mirrorEnabledKey, QVariant(enabled)); }

std::optional<QString> AppSettings::mirrorDestination() const
{
    const auto v = value(mirrorDestinationKey);
    // A non-string or empty value reads as no destination.
    if (!v || v->metaType().id() != QMetaType::QString || v->toString().isEmpty()) return std::nullopt;
    return v->toString();
}

void AppSettings::setMirrorDestination(const std::optional<QString>& path)
{
    // An empty path removes the key.
    setValue(mirrorDestinationKey, path ? std::optional<QVariant>(QVariant(*path)) : std::nullopt);
}

std::optional<QDateTime> AppSettings::lastBackup() const
{
    const auto v = value(lastBackupKey);
    return v ? toDate(*v) : std::nullopt;
}

void AppSettings::setLastBackup(const QDateTime& moment)
{
    setValue(lastBackupKey, QVariant(moment.toUTC().toString(Qt::ISODate)));
}

int AppSettings::lastBackupEntries() const
{
    const auto v = value(lastBackupEntriesKey);
    // A missing or malformed count reads as 0.
    return v ? toInt(*v).value_or(0) : 0;
}

void AppSettings::setLastBackupEntries(int count) { setValue(lastBackupEntriesKey, QVariant(count)); }

std::optional<bool> AppSettings::sidebarVisible() const
{
    const auto v = value(sidebarVisibleKey);
    return v ? toBool(*v) : std::nullopt;
}

void AppSettings::setSidebarVisible(bool visible) { setValue(sidebarVisibleKey, QVariant(visible)); }

}  // namespace vemra
