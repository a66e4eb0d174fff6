/*
 * Sets a vault up by running outside tools as children. The plug-in makes the two identity files,
 * and the plug-in or age-keygen reads their recipients. createStore then writes the two recipients
 * files, each naming its key plus the backup recipient, and the key tests encrypt and decrypt a
 * short text through Age. Passphrase work drives "age -p" or "age -d" on a pseudo-terminal, with
 * age's output going to an in-memory file on the child's descriptor 3. Each step creates only what
 * is missing, and createStore refuses to run before both identities exist, so createKeys comes
 * first and the key tests come last.
 */
#include "Bootstrap.h"

#include "FileIO.h"
#include "MemoryFile.h"
#include "PTYDriver.h"
#include "Subprocess.h"
#include "Text.h"
#include "VemraError.h"
#include "trusted/Bech32.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

// Texts shown to the user; the one naming the confirmed key is the Linux form.
namespace strings {
const QString createKeysFirst = QStringLiteral("create the keys first");
const QString keygenFailed = QStringLiteral("key generation failed: ");
const QString cannotReadRecipient = QStringLiteral("cannot read the recipient: ");
const QString noPluginRecipient = QStringLiteral("the plugin returned no recipient");
const QString metadataTestFailed = QStringLiteral("the metadata key did not decrypt its own test");
const QString secretTestFailed = QStringLiteral("the confirmed key did not decrypt its own test");
const QString badBackupRecipient = QStringLiteral("the backup recipient must be one age recipient (age1…)");
const QString ageKeygenFailed = QStringLiteral("age-keygen failed: ");
const QString noPublicKey = QStringLiteral("age-keygen returned no public key");
const QString emptyPassphrase = QStringLiteral("the passphrase is empty");
const QString controlPassphrase = QStringLiteral("the passphrase holds control characters");
const QString encryptFailed = QStringLiteral("age could not encrypt the backup: ");
const QString decryptFailed = QStringLiteral("the passphrase did not open the backup key");
}  // namespace strings

const QString pluginName = QStringLiteral("age-plugin-se");
// Recipients of type "tag" make age run the plug-in under this name.
const QString tagPluginName = QStringLiteral("age-plugin-tag");
// Text found in a plug-in identity file; keygen requires it in fresh output, and recipient uses it
// to pick the plug-in over age-keygen.
const QString pluginMarker = QStringLiteral("AGE-PLUGIN-SE-");
constexpr double passphraseTimeout = 60;

// Uses lstat, so a symbolic link counts as present even when it dangles, and nothing is followed.
// Any lstat failure, not only a missing path, reads as absent.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toUtf8().constData(), &st) == 0;
}

// Reads at most `limit` bytes into wiping memory; empty when unreadable.
Bytes readSecretFile(const QString& path, size_t limit = 1 << 20)
{
    Bytes out;
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    // Reserves at most one chunk up front, so a small limit never allocates more than it needs.
    out.reserve(std::min<size_t>(limit, 4096));
    // The stack chunk also holds file bytes, so it is zeroed before the function returns.
    std::uint8_t chunk[4096];
    // Stops at the limit, at end of file or on a read error, and retries after EINTR. An error
    // partway through keeps the bytes already read.
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    ::explicit_bzero(chunk, sizeof chunk);
    ::close(fd);
    return out;
}

// When `failure` is not empty it replaces both specific messages, so a decrypt call never tells
// which check refused the passphrase. toUcs4 lets each check see whole code points rather than
// surrogate halves.
void checkPassphrase(const QString& passphrase, const QString& failure)
{
    if (passphrase.isEmpty()) throw VemraError::io(failure.isEmpty() ? strings::emptyPassphrase : failure);
    for (const char32_t c : passphrase.toUcs4()) {
        // The terminal's line discipline acts on these (erase, interrupt, end of
        // file), so age would not get the passphrase that was given.
        if (QChar::category(c) == QChar::Other_Control)
            throw VemraError::io(failure.isEmpty() ? strings::controlPassphrase : failure);
    }
}

// Uniform in [0, bound) from the system's secure generator, without modulo bias.
std::uint32_t uniform(std::uint32_t bound)
{
    // The limit is the largest multiple of bound below 2^32. For bound 31, 2^32 mod 31 is 4, so
    // the limit is 4294967292 and the four highest values are drawn again.
    const std::uint32_t limit = std::uint32_t(0x100000000ull - (0x100000000ull % bound));
    while (true) {
        std::uint32_t v = 0;
        // A short or failed read of the random source ends the process instead of returning a
        // value it did not get.
        if (::getrandom(&v, sizeof v, 0) != ssize_t(sizeof v)) std::abort();
        // For a power-of-two bound the remainder is 0, so the cast wraps the limit to 0, and every
        // value is then accepted.
        if (v < limit || limit == 0) return v % bound;
    }
}

// 4 to 7 user-perceived characters, each a lower-case letter (with any marks).
bool isPassphraseWord(const QString& line)
{
    // Walks grapheme clusters. Each must start with a lowercase letter followed only by combining
    // marks, so "e" plus U+0301 is one cluster and passes, while a digit, capital or apostrophe
    // rejects the whole line.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    int graphemes = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QList<uint> scalars = line.mid(start, end - start).toUcs4();
        if (scalars.isEmpty() || QChar::category(char32_t(scalars.first())) != QChar::Letter_Lowercase) return false;
        for (qsizetype i = 1; i < scalars.size(); ++i) {
            const QChar::Category c = QChar::category(char32_t(scalars[i]));
            if (c != QChar::Mark_NonSpacing && c != QChar::Mark_SpacingCombining && c != QChar::Mark_Enclosing) return false;
        }
        // Stops at the eighth cluster; a line of fewer than four clusters fails the final test.
        if (++graphemes > 7) return false;
        start = end;
    }
    return graphemes >= 4;
}

// The word as typed on any keyboard: accents dropped ("mêlée" is "melee");
// none for a word with a letter that has no plain form.
std::optional<QString> plainLetters(const QString& word)
{
    QString plain;
    // NFD splits a precomposed letter into its base and marks, so dropping the marks leaves the
    // base: "ñ" becomes "n". A letter with no a–z base, such as "ß" or "ø", rejects the word.
    for (const QChar c : word.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining ||
            c.category() == QChar::Mark_Enclosing)
            continue;
        if (c < u'a' || c > u'z') return std::nullopt;
        plain += c;
    }
    return plain;
}

}  // namespace

// The environment is extended once, here, so every tool lookup and every child started by this
// object sees the same variables.
Bootstrap::Bootstrap(Paths paths, const Environment& environment, Age::Terminal terminal,
                     const QStringList& systemDirectories)
    : paths_(std::move(paths)),
      environment_(Tool::augmentedEnvironment(environment, systemDirectories)),
      terminal_(terminal),
      systemDirectories_(systemDirectories)
{
}

bool Bootstrap::hasSecretIdentity() const { return exists(paths_.secretIdentity()); }
bool Bootstrap::hasMetadataIdentity() const { return exists(paths_.metadataIdentity()); }
// A store counts as present once its main recipients file exists, whether or not the metadata one
// does.
bool Bootstrap::hasStore() const { return exists(paths_.store() + QStringLiteral("/.age-recipients")); }

QStringList Bootstrap::missingTools() const
{
    QStringList missing;
    // Checks all four names even after one is missing, so the caller can report every missing tool
    // at once.
    for (const QString& name : {QStringLiteral("age"), QStringLiteral("age-keygen"), pluginName, tagPluginName})
        if (!Tool::find(name, environment_)) missing << name;
    return missing;
}

QString Bootstrap::requireTool(const QString& name) const
{
    const std::optional<QString> found = Tool::find(name, environment_);
    if (!found) throw VemraError::missingTool(name);
    return *found;
}

void Bootstrap::ensureDirectory(const QString& path) const
{
    if (!exists(path)) FileIO::makeFolders(path, 0700);
}

void Bootstrap::keygen(const QString& accessControl, const QString& to) const
{
    // newSession gives the plug-in no controlling terminal.
    const QString plugin = requireTool(pluginName);
    // Without "-o" the plug-in prints the key; it goes into the file whole, so
    // a failure never leaves a torn identity file that a retry would then keep.
    const SubprocessResult result = Subprocess::run(
        plugin,
        {QStringLiteral("keygen"), QStringLiteral("--access-control"), accessControl, QStringLiteral("--recipient-type"),
         QStringLiteral("tag")},
        environment_, nullptr, {.newSession = true});
    if (result.status != 0) throw VemraError::io(strings::keygenFailed + result.stderrText());
    const Bytes& identity = result.stdout;
    // Output without the plug-in marker is refused, so nothing other than a plug-in identity is
    // written to the identity path.
    if (!text::decodeLossy(view(identity)).contains(pluginMarker)) throw VemraError::io(strings::keygenFailed + QStringLiteral("no identity was written"));
    try {
        FileIO::createFile(to, view(identity), 0600);
    } catch (const std::system_error& e) {
        // Another run created the file between the check in createKeys and here; that file is kept
        // and this key is dropped.
        if (e.code() != std::errc::file_exists) throw;
    }
}

// The confirmed key gets "any-biometry" and the silent metadata key "none", both passed unchanged
// to the plug-in's --access-control. If the second call throws, the first file stays, and a retry
// makes only the missing one.
void Bootstrap::createKeys() const
{
    ensureDirectory(paths_.root());
    if (!hasSecretIdentity()) keygen(QStringLiteral("any-biometry"), paths_.secretIdentity());
    if (!hasMetadataIdentity()) keygen(QStringLiteral("none"), paths_.metadataIdentity());
}

QString Bootstrap::recipient(const QString& ofIdentityAt) const
{
    // Only the first 4096 bytes are read to look for the marker. The plug-in and age-keygen
    // receive the file by path, not these bytes.
    const Bytes head = readSecretFile(ofIdentityAt, 4096);
    const bool pluginKey = text::decodeLossy(view(head)).contains(pluginMarker);
    if (pluginKey) {
        const QString plugin = requireTool(pluginName);
        const SubprocessResult r = Subprocess::run(
            plugin, {QStringLiteral("recipients"), QStringLiteral("--recipient-type"), QStringLiteral("tag"), QStringLiteral("-i"), ofIdentityAt},
            environment_, nullptr, {.newSession = true});
        if (r.status != 0) throw VemraError::io(strings::cannotReadRecipient + r.stderrText());
        const QString recipient = text::trimmedWhitespaceAndNewlines(r.stdoutText());
        if (recipient.isEmpty()) throw VemraError::io(strings::noPluginRecipient);
        return recipient;
    }
    const QString ageKeygen = requireTool(QStringLiteral("age-keygen"));
    const SubprocessResult r = Subprocess::run(ageKeygen, {QStringLiteral("-y"), ofIdentityAt}, environment_, nullptr,
                                               {.newSession = true});
    if (r.status != 0) throw VemraError::io(strings::cannotReadRecipient + r.stderrText());
    return text::trimmedWhitespaceAndNewlines(r.stdoutText());
}

bool Bootstrap::isRecipient(const QString& text)
{
    // \A and \z anchor the whole string, so not even a trailing line feed passes, and upper case
    // is refused. Bech32::decode then verifies the checksum, so a mistyped character fails as
    // well.
    static const QRegularExpression token(QStringLiteral("\\Aage1[0-9a-z]+\\z"));
    if (!token.match(text).hasMatch()) return false;
    try {
        Bech32::decode(text);
        return true;
    } catch (const VemraError&) {
        return false;
    }
}

void Bootstrap::writeIfMissing(const QString& text, const QString& to) const
{
    // The early check skips the write, and the file_exists catch below covers a file that appears
    // between the check and createFile.
    if (exists(to)) return;
    try {
        FileIO::createFile(to, text.toUtf8(), 0600);
    } catch (const std::system_error& e) {
        // Someone else wrote it first: theirs stays.
        if (e.code() != std::errc::file_exists) throw;
    }
}

void Bootstrap::createStore(const QString& backupRecipient) const
{
    if (!hasSecretIdentity() || !hasMetadataIdentity()) throw VemraError::io(strings::createKeysFirst);
    // A line break would smuggle further recipients into every future file.
    if (!isRecipient(backupRecipient)) throw VemraError::io(strings::badBackupRecipient);
    ensureDirectory(paths_.root());
    ensureDirectory(paths_.store());
    // Both recipients are read before either file is written, so a failing tool leaves no
    // half-made store.
    const QString secret = recipient(paths_.secretIdentity());
    const QString metadata = recipient(paths_.metadataIdentity());
    // An existing file is kept as it is, even when its recipients differ from these.
    writeIfMissing(secret + u'\n' + backupRecipient + u'\n', paths_.store() + QStringLiteral("/.age-recipients"));
    writeIfMissing(metadata + u'\n' + backupRecipient + u'\n', paths_.store() + QStringLiteral("/.age-recipients.meta"));
}

void Bootstrap::testKey(const QString& recipients, const QString& identity, const QString& checkName,
                        const std::optional<QString>& reason, const QString& failure) const
{
    // age would report a missing plug-in as one "in the current directory".
    requireTool(pluginName);
    requireTool(tagPluginName);
    // Encrypts "ok" to every recipient in the file, holds the result in a sealed in-memory file
    // and decrypts it with the one identity; a different plaintext throws `failure`.
    const Age age(environment_, terminal_, systemDirectories_);
    const MemoryFile check = MemoryFile::sealed(checkName.toUtf8().constData(),
                                                age.encrypt(toBytes(QByteArrayView("ok")), recipients));
    if (age.decrypt({check, checkName}, identity, reason) != toBytes(QByteArrayView("ok"))) throw VemraError::io(failure);
}

// No reason is passed, because the metadata key asks for no confirmation.
void Bootstrap::testMetadataKey() const
{
    testKey(paths_.store() + QStringLiteral("/.age-recipients.meta"), paths_.metadataIdentity(),
            QStringLiteral("check.meta.age"), std::nullopt, strings::metadataTestFailed);
}

void Bootstrap::testSecretKey(const QString& reason) const
{
    testKey(paths_.store() + QStringLiteral("/.age-recipients"), paths_.secretIdentity(), QStringLiteral("check.age"),
            reason, strings::secretTestFailed);
}

Bootstrap::BackupIdentity Bootstrap::createBackupIdentity() const
{
    const QString ageKeygen = requireTool(QStringLiteral("age-keygen"));
    // age-keygen prints the identity on stdout and a "Public key: " line on stderr; removing that
    // prefix and trimming leaves the recipient.
    SubprocessResult r = Subprocess::run(ageKeygen, {}, environment_, nullptr, {.newSession = true});
    if (r.status != 0) throw VemraError::io(strings::ageKeygenFailed + r.stderrText());
    const QString recipient =
        text::trimmedWhitespaceAndNewlines(r.stderrText().remove(QStringLiteral("Public key: ")));
    // Any other text on stderr stays in the recipient and fails the check.
    if (!recipient.startsWith(QStringLiteral("age1")) || !isRecipient(recipient)) throw VemraError::io(strings::noPublicKey);
    // The identity buffer is moved out of the result, so no second copy of it remains.
    return {std::move(r.stdout), recipient};
}

Bytes Bootstrap::encryptWithPassphrase(const Bytes& data, const QString& passphrase) const
{
    // age 1.1.1 answers an empty passphrase by inventing one, and reports success.
    checkPassphrase(passphrase, {});
    // Passing this descriptor as the first inherited one makes it the child's 3, which "-o
    // /dev/fd/3" names.
    const MemoryFile output("backup.age");
    // PTYDriver answers each prompt that starts with the given text; the confirmation prompt needs
    // the same passphrase again.
    const PTYDriver::Result r = PTYDriver::run(
        {QStringLiteral("age"), QStringLiteral("-p"), QStringLiteral("-o"), QStringLiteral("/dev/fd/3")}, environment_,
        &data, {{QStringLiteral("Enter passphrase"), passphrase}, {QStringLiteral("Confirm passphrase"), passphrase}},
        passphraseTimeout, {output.fd()});
    Bytes sealed = r.status == 0 ? output.readAll() : Bytes {};
    if (sealed.empty() || r.output.contains(QStringLiteral("autogenerated")))
        throw VemraError::io(strings::encryptFailed + text::trimmedWhitespaceAndNewlines(r.output));
    return sealed;
}

Bytes Bootstrap::decryptWithPassphrase(const QString& file, const QString& passphrase) const
{
    // -1 adds no fourth descriptor; age opens the file by name.
    return decryptPassphraseFile(file, passphrase, -1);
}

Bytes Bootstrap::decryptWithPassphrase(int fd, const QString& passphrase) const
{
    // Naming /dev/fd/4 makes age read the descriptor given, never a file that has since replaced
    // the name.
    return decryptPassphraseFile(QStringLiteral("/dev/fd/4"), passphrase, fd);
}

Bytes Bootstrap::decryptPassphraseFile(const QString& file, const QString& passphrase, int fd) const
{
    checkPassphrase(passphrase, strings::decryptFailed);
    // age writes the identity into memory only.
    const MemoryFile output("plain");
    std::vector<int> inherited{output.fd()};
    // The output is always the child's 3, and the caller's descriptor, when given, is its 4.
    if (fd >= 0) inherited.push_back(fd);
    const PTYDriver::Result r = PTYDriver::run(
        {QStringLiteral("age"), QStringLiteral("-d"), QStringLiteral("-o"), QStringLiteral("/dev/fd/3"), file},
        environment_, nullptr, {{QStringLiteral("Enter passphrase"), passphrase}}, passphraseTimeout, inherited);
    Bytes plain = r.status == 0 ? output.readAll() : Bytes {};
    // Any nonzero status and an empty plaintext give the same message, without saying which
    // happened.
    if (plain.empty()) throw VemraError::io(strings::decryptFailed);
    return plain;
}

Bytes Bootstrap::decryptBytesWithPassphrase(QByteArrayView sealed, const QString& passphrase) const
{
    checkPassphrase(passphrase, strings::decryptFailed);
    // The bytes already read are copied into a sealed in-memory file given to the child as 4, so
    // age decrypts exactly them.
    const MemoryFile input = MemoryFile::sealed("key file", sealed);
    const MemoryFile output("plain");
    const PTYDriver::Result r = PTYDriver::run(
        {QStringLiteral("age"), QStringLiteral("-d"), QStringLiteral("-o"), QStringLiteral("/dev/fd/3"), QStringLiteral("/dev/fd/4")},
        environment_, nullptr, {{QStringLiteral("Enter passphrase"), passphrase}}, passphraseTimeout,
        {output.fd(), input.fd()});
    Bytes plain = r.status == 0 ? output.readAll() : Bytes {};
    if (plain.empty()) throw VemraError::io(strings::decryptFailed);
    return plain;
}

QString Bootstrap::generatePassphrase(int words, const std::optional<QString>& dictionary)
{
    // A passphrase is read back from paper at a restore: plain letters only.
    // Folding accents rather than dropping their words keeps the list's size.
    QSet<QString> plain;
    // The argument comes first, then VEMRA_WORD_LIST, then the default path. A file that cannot be
    // opened leaves the set empty and leads to the character form.
    QFile file(dictionary.value_or(qEnvironmentVariable("VEMRA_WORD_LIST", defaultDictionary)));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString& line : text::decodeLossy(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            if (isPassphraseWord(line))
                if (std::optional<QString> word = plainLetters(line)) plain.insert(*word);
    }
    // Each word once, so that each is as likely as any other.
    const QStringList candidates(plain.begin(), plain.end());
    // With 5001 words each pick adds about 12.3 bits. The words are drawn independently, so one
    // word may repeat.
    if (candidates.size() > 5000) {
        QStringList picked;
        for (int i = 0; i < words; ++i) picked << candidates.at(qsizetype(uniform(std::uint32_t(candidates.size()))));
        return picked.join(u' ');
    }
    // 31 symbols with no i, l, o, 0 or 1, so nothing reads as another symbol on paper.
    static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
    QString out;
    // 24 draws from 31 symbols give about 24 × 4.95 ≈ 119 bits; `words` plays no part in this
    // branch.
    for (int i = 0; i < 24; ++i) out += alphabet.at(qsizetype(uniform(std::uint32_t(alphabet.size()))));
    return out;
}

}  // namespace vemra
