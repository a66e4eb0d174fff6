/*
 * Keeps a vault's trusted circle as two age files under store/.trusted: a JSON description
 * encrypted to the .age-recipients.meta list, and a JSON map from person ids to SLIP-39 mnemonics
 * encrypted to .age-recipients. create checks the names and threshold and confirms through
 * age-keygen that the identity's recipient is listed in .age-recipients. It then splits the
 * identity's raw key and writes the shares before the description, putting the old shares back if
 * the description cannot be written. load and shares read the files back; shares orders its
 * mnemonics by the description's people, so it depends on load.
 */
#include "TrustedPeople.h"

#include "../FileIO.h"
#include "../Subprocess.h"
#include "../Text.h"
#include "../Tool.h"
#include "../VemraError.h"
#include "AgeIdentity.h"
#include "SLIP39.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <system_error>

#include <openssl/crypto.h>

namespace vemra {

namespace {

// File names under the store whose recipient lists encrypt the shares and the description;
// currentBackupRecipients reads the first.
const QString secretRecipients = QStringLiteral(".age-recipients");
const QString metadataRecipients = QStringLiteral(".age-recipients.meta");

// This one form is used for the description's ids and for the shares map keys, so shares() finds
// an entry only when both sides use it.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// UTC in Qt's ISO form, which carries no milliseconds; create rounds its date to whole seconds so
// a decoded circle equals the one written.
QString dateText(const QDateTime& date) { return date.toUTC().toString(Qt::ISODate); }

// Owns the only copy of text that carries shares and wipes it when done.
struct Wiped {
    QByteArray data;
    ~Wiped()
    {
        // Empty data has nothing to clear; otherwise the buffer is overwritten in place before the
        // array is freed.
        if (!data.isEmpty()) OPENSSL_cleanse(data.data(), size_t(data.size()));
    }
};

VemraError damaged(const QString& what)
{
    return VemraError::io(QStringLiteral("the trusted circle file is damaged: ") + what);
}

}  // namespace

TrustedPeople::TrustedPeople(Paths paths, Age age) : paths_(std::move(paths)), age_(std::move(age)) {}

QString TrustedPeople::folder() const { return paths_.store() + QStringLiteral("/.trusted"); }
QString TrustedPeople::circleFile() const { return folder() + QStringLiteral("/circle.meta.age"); }
QString TrustedPeople::sharesFile() const { return folder() + QStringLiteral("/shares.age"); }

QByteArray TrustedPeople::encode(const TrustedCircle& circle)
{
    QJsonArray people;
    for (const TrustedPerson& p : circle.people) {
        // People keep their vector order in the array, which is the order shares() later returns.
        people.append(QJsonObject{{QStringLiteral("id"), idText(p.id)}, {QStringLiteral("name"), p.name}});
    }
    // QJsonObject keeps its keys sorted.
    const QJsonObject object{
        {QStringLiteral("backupRecipient"), circle.backupRecipient},
        {QStringLiteral("created"), dateText(circle.created)},
        {QStringLiteral("legacyContactConfirmed"), circle.legacyContactConfirmed},
        {QStringLiteral("people"), people},
        {QStringLiteral("threshold"), circle.threshold},
    };
    // Compact output with QJsonObject's sorted keys gives the same bytes for equal circles.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TrustedCircle TrustedPeople::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) throw damaged(error.errorString());
    if (!document.isObject()) throw damaged(QStringLiteral("not an object"));
    const QJsonObject o = document.object();
    // A missing key reads as Undefined, so it fails the type check the same way a wrong type does.
    auto need = [&](const char* key, QJsonValue::Type type) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.type() != type) throw damaged(QStringLiteral("missing or wrong \"%1\"").arg(QLatin1String(key)));
        return v;
    };
    TrustedCircle c;
    c.backupRecipient = need("backupRecipient", QJsonValue::String).toString();
    const QString created = need("created", QJsonValue::String).toString();
    // Text that is not an ISO date gives an invalid QDateTime, caught next; a valid one is brought
    // to UTC to match what encode wrote.
    c.created = QDateTime::fromString(created, Qt::ISODate);
    if (!c.created.isValid()) throw damaged(QStringLiteral("missing or wrong \"created\""));
    c.created = c.created.toUTC();
    c.legacyContactConfirmed = need("legacyContactConfirmed", QJsonValue::Bool).toBool();
    const QJsonValue threshold = need("threshold", QJsonValue::Double);
    // JSON numbers arrive as doubles and toInt returns 0 for a non-integer, so 2.5 fails (2.5 !=
    // 0) while 3 passes.
    if (threshold.toDouble() != double(threshold.toInt())) throw damaged(QStringLiteral("missing or wrong \"threshold\""));
    c.threshold = threshold.toInt();
    for (const QJsonValue& v : need("people", QJsonValue::Array).toArray()) {
        const QJsonObject p = v.toObject();
        // A non-object element becomes an empty object here and gives a null id, so the check
        // below catches it too.
        const QUuid id = QUuid::fromString(p.value(QStringLiteral("id")).toString());
        if (!v.isObject() || id.isNull() || !p.value(QStringLiteral("name")).isString()) {
            throw damaged(QStringLiteral("missing or wrong \"people\""));
        }
        c.people.push_back({id, p.value(QStringLiteral("name")).toString()});
    }
    return c;
}

QString TrustedPeople::recipientOf(const Bytes& identity, const Environment& environment)
{
    // The augmented environment is used both to find age-keygen and to run it.
    const Environment env = Tool::augmentedEnvironment(environment);
    const auto keygen = Tool::find(QStringLiteral("age-keygen"), env);
    if (!keygen) throw VemraError::missingTool(QStringLiteral("age-keygen"));
    // The identity goes on standard input, never into the arguments.
    const SubprocessResult result = Subprocess::run(*keygen, {QStringLiteral("-y")}, env, &identity);
    // A non-zero exit is reported with the tool's own error text; on success the trimmed output
    // line is the recipient.
    if (result.status != 0) {
        throw VemraError::io(QStringLiteral("this is not an age identity: ") + result.stderrText());
    }
    return text::trimmedWhitespaceAndNewlines(result.stdoutText());
}

QStringList TrustedPeople::currentBackupRecipients() const
{
    QFile file(paths_.store() + u'/' + secretRecipients);
    // No readable recipients file means no backup keys, so create refuses every identity and
    // isCurrent returns false.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // A plug-in recipient ("age1tag1…", "age1se1…") has a second "1"; a
        // plain X25519 one cannot (Bech32 data never holds "1"), though it may
        // well start "age1se".
        if (line.startsWith(QStringLiteral("age1")) && line.indexOf(u'1', 4) < 0) {
            out.append(line);
        }
    }
    return out;
}

bool TrustedPeople::isCurrent(const TrustedCircle& circle) const
{
    return currentBackupRecipients().contains(circle.backupRecipient);
}

void TrustedPeople::write(const Bytes& data, const QString& destination, const QString& recipients) const
{
    FileIO::makeFolders(folder(), 0700);
    const Bytes ciphertext = age_.encrypt(data, paths_.store() + u'/' + recipients);
    try {
        FileIO::replaceFile(destination, view(ciphertext), 0600);
    } catch (const std::system_error& e) {
        // A filesystem error from the replacement is reported with the path and the system's
        // message for its code.
        throw VemraError::io(QStringLiteral("cannot write ") + destination + QStringLiteral(": ")
                             + QString::fromLocal8Bit(std::strerror(e.code().value())));
    }
}

std::optional<TrustedCircle> TrustedPeople::load() const
{
    // No description file means no circle; a malformed one makes decode throw.
    if (!QFileInfo::exists(circleFile())) return std::nullopt;
    const Bytes json = age_.decrypt(circleFile(), paths_.metadataIdentity(), std::nullopt);
    return decode(toByteArray(json));
}

void TrustedPeople::update(const TrustedCircle& circle) const
{
    // Only the description is rewritten, encrypted to the metadata recipients; the shares file is
    // left as it is.
    write(toBytes(QByteArrayView(encode(circle))), circleFile(), metadataRecipients);
}

std::vector<TrustedShare> TrustedPeople::shares(const QString& reason) const
{
    const auto circle = load();
    // Both files must exist; otherwise the result is empty rather than an error.
    if (!circle || !QFileInfo::exists(sharesFile())) return {};
    const Bytes plain = age_.decrypt(sharesFile(), paths_.secretIdentity(), reason);
    QJsonParseError error{};
    // The decrypted JSON is held in Wiped, so its buffer is cleared on return and on throw alike.
    const Wiped text{toByteArray(plain)};
    const QJsonDocument document = QJsonDocument::fromJson(text.data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw VemraError::io(QStringLiteral("the trusted shares file is damaged"));
    }
    const QJsonObject map = document.object();
    std::vector<TrustedShare> out;
    // Results follow the description's order; a person with no string entry in the map is left
    // out.
    for (const TrustedPerson& person : circle->people) {
        const QJsonValue mnemonic = map.value(idText(person.id));
        if (mnemonic.isString()) out.push_back({person, mnemonic.toString()});
    }
    return out;
}

std::vector<TrustedShare> TrustedPeople::create(const QStringList& people, int threshold, const Bytes& identity,
                                                const Environment& environment) const
{
    QStringList names;
    // Names are trimmed and blank ones dropped before counting: {" Ann ", "", "Bob"} gives two
    // names, so the threshold must be 1 or 2.
    for (const QString& raw : people) {
        const QString name = text::trimmedWhitespaceAndNewlines(raw);
        if (!name.isEmpty()) names.append(name);
    }
    if (names.isEmpty()) throw VemraError::usage(QStringLiteral("add at least one person"));
    if (threshold < 1 || threshold > names.size()) {
        throw VemraError::usage(QStringLiteral("the number of people needed must be between 1 and ")
                                + QString::number(names.size()));
    }
    const QString recipient = recipientOf(identity, environment);
    // The identity must belong to a current backup key before anything is split or written.
    if (!currentBackupRecipients().contains(recipient)) {
        throw VemraError::io(QStringLiteral("this key is not a backup key of this vault"));
    }
    const Bytes rawKey = AgeIdentity::rawKey(identity);

    TrustedCircle circle;
    for (const QString& name : names) circle.people.push_back(TrustedPerson::make(name));
    // One mnemonic per name, indexed in the same order as circle.people below.
    const QStringList mnemonics = SLIP39::generate(rawKey, threshold, int(names.size()), QString());
    QDateTime created = QDateTime::currentDateTimeUtc();
    // Seconds are kept and milliseconds dropped, matching what the ISO date text can carry.
    created.setTime(QTime(created.time().hour(), created.time().minute(), created.time().second()));
    const auto existing = load();
    circle.threshold = threshold;
    circle.created = created;
    circle.backupRecipient = recipient;
    // Only this flag carries over from an existing circle; everything else is new.
    circle.legacyContactConfirmed = existing ? existing->legacyContactConfirmed : false;

    std::vector<TrustedShare> shares;
    QJsonObject map;
    for (size_t i = 0; i < circle.people.size(); ++i) {
        shares.push_back({circle.people[i], mnemonics[qsizetype(i)]});
        map.insert(idText(circle.people[i].id), mnemonics[qsizetype(i)]);
    }

    FileIO::makeFolders(folder(), 0700);
    // Pages of the old circle stay valid until the new description is in
    // place: if it cannot be written, the old shares go back.
    std::optional<QByteArray> previousShares;
    // The old file is kept as raw ciphertext, so putting it back needs no decryption.
    if (QFile old(sharesFile()); old.open(QIODevice::ReadOnly)) previousShares = old.readAll();

    {
        // Scoped so the plain JSON is cleared as soon as it has been written.
        Wiped json{QJsonDocument(map).toJson(QJsonDocument::Compact)};
        write(toBytes(QByteArrayView(json.data)), sharesFile(), secretRecipients);
    }
    // If the description cannot be written, the earlier shares file is put back, or the new one is
    // removed when there was none, and the description's error is rethrown.
    try {
        update(circle);
    } catch (...) {
        try {
            if (previousShares) {
                FileIO::replaceFile(sharesFile(), *previousShares, 0600);
            } else {
                QFile::remove(sharesFile());
            }
        } catch (const std::system_error&) {
            // The write's own failure is the one to report.
        }
        throw;
    }
    return shares;
}

void TrustedPeople::remove() const
{
    QDir dir(folder());
    if (!dir.exists()) return;
    if (!dir.removeRecursively()) throw VemraError::io(QStringLiteral("cannot remove ") + folder());
}

}  // namespace vemra
