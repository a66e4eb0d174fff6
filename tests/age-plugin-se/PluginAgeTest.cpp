// The stand-in plug-in as the real age 1.1.1 runs it.
#include "core/Age.h"
#include "core/PTYDriver.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "core/trusted/Bech32.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <sys/stat.h>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

// VEMRA_PLUGIN_DIR comes from the build. baseEnv puts that directory first on PATH, so age, which
// finds plug-ins by their program name on PATH, starts the age-plugin-se built here.
const QString pluginDir = QStringLiteral(VEMRA_PLUGIN_DIR);
const QString plugin = pluginDir + "/age-plugin-se";

// Every child sees only these three variables: the plug-in directory on PATH, a HOME that does not
// exist, and the C locale. decrypt copies this set before adding a test's extra variables.
Environment baseEnv()
{
    return {{"PATH", pluginDir + ":/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};
}

Bytes bytesOf(const QByteArray& a) { return toBytes(QByteArrayView(a)); }

// Derives 32 bytes with HKDF-SHA256 through OpenSSL's EVP_PKEY interface. An empty salt is never
// set, so HKDF uses its default all-zero salt, as age does for the header key. A failed step only
// records a test failure, and the zero-filled buffer is still returned.
QByteArray hkdf(const QByteArray& key, const QByteArray& salt, const QByteArray& info)
{
    QByteArray out(32, 0);
    size_t size = 32;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // The && chain stops at the first call that does not return 1, so ok holds only when every
    // step succeeded. size tells EVP_PKEY_derive that 32 bytes are wanted.
    const bool ok = EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                    (salt.isEmpty() || EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) == 1) &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size()) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info.data()), info.size()) == 1 &&
                    EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), &size) == 1;
    // The context is freed before ok is checked, so it is released on failure too.
    EVP_PKEY_CTX_free(ctx);
    EXPECT_TRUE(ok);
    return out;
}

// An age file around the known-answer stanza, built by hand: the header MAC and
// the one payload chunk both come from the known file key.
QByteArray knownAnswerFile(const QByteArray& plaintext)
{
    const QByteArray fileKey = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    QByteArray header = "age-encryption.org/v1\n"
                        "-> p256tag o2KP0Q BB8UAUa/sbJR+E9N2+DUzc/Xev2YSpUg41eUAh+DErue7JlaCLH6dwTfPcwLUKlmUmP7dxH5X5+KRJxQluR8iSs\n"
                        "/6UfdoVw6PEADe3xZlzXPhkVHBI9FDzALlQIEkR5Jzg\n"
                        "---";
    // The MAC key is HKDF of the file key with no salt and info "header". The HMAC-SHA256 covers
    // the header through "---", and the unpadded base64 MAC is appended after a space to finish
    // that line.
    const QByteArray macKey = hkdf(fileKey, {}, "header");
    QByteArray mac(32, 0);
    unsigned int macSize = 0;
    HMAC(EVP_sha256(), macKey.data(), int(macKey.size()), reinterpret_cast<const unsigned char*>(header.data()),
         size_t(header.size()), reinterpret_cast<unsigned char*>(mac.data()), &macSize);
    header += " " + mac.toBase64(QByteArray::OmitTrailingEquals) + "\n";

    // The 16-byte payload nonce is fixed so the file is the same on every run. It is the salt for
    // the payload key and is written right after the header.
    const QByteArray nonce(16, '\x42');
    const QByteArray payloadKey = hkdf(fileKey, nonce, "payload");
    // The first eleven bytes are the chunk counter, which is zero for the first chunk.
    QByteArray chunkNonce(12, 0);
    chunkNonce[11] = 1;  // the last (and only) chunk
    // Holds the ciphertext followed by the 16-byte Poly1305 tag. The 12 bytes of "known answer"
    // give 28 bytes.
    QByteArray sealed(plaintext.size() + 16, 0);
    int n = 0, m = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, reinterpret_cast<const unsigned char*>(payloadKey.data()),
                       reinterpret_cast<const unsigned char*>(chunkNonce.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                      reinterpret_cast<const unsigned char*>(plaintext.data()), int(plaintext.size()));
    // ChaCha20 is a stream cipher, so Final adds no bytes (m stays 0). The tag is then read into
    // the last 16 bytes, right after the ciphertext.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + n, &m);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, sealed.data() + plaintext.size());
    EVP_CIPHER_CTX_free(ctx);
    // The file is the header, then the payload nonce, then the single sealed chunk.
    return header + nonce + sealed;
}

// Each test gets a fresh TempDir, and all identity, recipient and ciphertext files are named
// through dir.file().
class PluginAge : public ::testing::Test {
protected:
    TempDir dir;

    // Starts every child with newSession set and with baseEnv unless a test passes another set.
    // When input is given, the child reads it as its standard input.
    SubprocessResult run(const QString& exe, const QStringList& args, const Environment& env = baseEnv(),
                         const Bytes* input = nullptr)
    {
        return Subprocess::run(exe, args, env, input, {.newSession = true});
    }

    // Runs keygen into dir.file(name) and checks that stderr announces a recipient of the
    // requested type. Returns what follows the 12-character "Public key: " prefix, so "Public key:
    // age1tag1…" yields "age1tag1…".
    QString keygen(const QString& access, const QString& name, const QString& type = "tag")
    {
        const SubprocessResult r =
            run(plugin, {"keygen", "--access-control", access, "--recipient-type", type, "-o", dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        EXPECT_TRUE(r.stderrText().startsWith("Public key: age1" + type + "1")) << r.stderrText().toStdString();
        return r.stderrText().mid(12);
    }

    // The recipients command reads the identity file and prints its recipient of the given type on
    // stdout. The result is trimmed so it can be compared with keygen's answer.
    QString recipientOf(const QString& name, const QString& type)
    {
        const SubprocessResult r = run(plugin, {"recipients", "--recipient-type", type, "-i", dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        return r.stdoutText().trimmed();
    }

    // age -d through the Age runner, detached from any terminal.
    Bytes decrypt(const QString& file, const QString& identity, const Environment& extra = {},
                  const std::optional<QString>& reason = std::nullopt)
    {
        // extra is inserted over the copied base set, so a test can add AGE_PLUGIN_SE_PROMPT or
        // override a base variable. reason is handed to Age::decrypt unchanged.
        Environment env = baseEnv();
        for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
        return Age(env, Age::Terminal::detach, {}).decrypt(file, identity, reason);
    }

    // Runs the real age with the given recipient flags, the plaintext on stdin and -o into the
    // temp dir. Returns the path even when age failed; only the status check records that failure.
    QString sealWith(const QStringList& recipientArgs, const QByteArray& plain, const QString& name)
    {
        const Bytes input = bytesOf(plain);
        QStringList args = recipientArgs;
        args << "-o" << dir.file(name);
        const SubprocessResult r = run("/usr/bin/age", args, baseEnv(), &input);
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        return dir.file(name);
    }

    // The plug-in's "presence check declined" is a refusal, not a failure of age.
    void expectDeclined(const std::function<void()>& f)
    {
        // A VemraError other than refused("confirmation declined") fails the comparison, and so
        // does f returning normally. Exceptions of any other type leave the test uncaught.
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const VemraError& e) {
            EXPECT_EQ(e, VemraError::refused("confirmation declined")) << e.what();
        }
    }

    // Returns the text of an ageFailed error so the caller can check which message age gave.
    // Returns an empty string, after a recorded failure, when f throws nothing.
    QString ageFailure(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const VemraError& e) {
            EXPECT_EQ(e.kind(), VemraError::Kind::ageFailed) << e.what();
            return e.text();
        }
        ADD_FAILURE() << "no error";
        return {};
    }
};

}  // namespace

TEST_F(PluginAge, KeysRoundTripThroughRealAgeForBothAccessControls)
{
    // The same round trip runs once for a key that never asks and once for a key that needs
    // presence. Both recipient types are checked against the one identity file.
    for (const QString access : {"none", "any-biometry"}) {
        SCOPED_TRACE(access.toStdString());
        const QString id = access + ".id";
        const QString tag = keygen(access, id);
        EXPECT_EQ(recipientOf(id, "tag"), tag);
        const QString se = recipientOf(id, "se");
        EXPECT_TRUE(se.startsWith("age1se1"));

        // The identity file starts with a creation comment, then the access-control and public-key
        // comment lines directly before the key line. Only its owner may read or write it.
        const QByteArray content = readFile(dir.file(id));
        EXPECT_TRUE(content.startsWith("# created: 20"));
        EXPECT_TRUE(content.contains("\n# access control: " + access.toUtf8() + "\n# public key: " + tag.toUtf8() +
                                     "\nAGE-PLUGIN-SE-1"));
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(id).toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // A backup X25519 recipient beside it, as the store's recipients files have.
        Subprocess::run("/usr/bin/age-keygen", {"-o", dir.file(access + ".backup")}, baseEnv());
        const QString backup = run("/usr/bin/age-keygen", {"-y", dir.file(access + ".backup")}).stdoutText().trimmed();
        writeFile(dir.file(access + ".recipients"), (tag + "\n" + backup + "\n").toUtf8());

        // The explicit length of 14 is needed because the embedded NUL would end a plain char*
        // string. The newline and 0xff check that every byte passes through unchanged.
        const QByteArray plain("secret\nbytes\0\xff", 14);
        // Names the same key three ways: -r with the tag recipient, -r with the se recipient, and
        // -R with a file that also lists the backup.
        const QString viaR = sealWith({"-r", tag}, plain, access + ".r.age");
        const QString viaSe = sealWith({"-r", se}, plain, access + ".se.age");
        const QString viaFile = sealWith({"-R", dir.file(access + ".recipients")}, plain, access + ".f.age");
        // A key without access control must never ask: a prompt that refuses proves it.
        const Environment prompt {{"AGE_PLUGIN_SE_PROMPT", access == "none" ? "/bin/false" : "/bin/true"}};
        // Each of the three files must open with the plug-in identity under the chosen prompt
        // program.
        for (const QString& file : {viaR, viaSe, viaFile}) EXPECT_TRUE(decrypt(file, dir.file(id), prompt) == bytesOf(plain));
        // The -R file also opens with the X25519 backup alone, which shows that age wrote a stanza
        // for both recipients.
        EXPECT_TRUE(decrypt(viaFile, dir.file(access + ".backup")) == bytesOf(plain));
    }
}

TEST_F(PluginAge, KnownAnswerKeysWorkWithRealAge)
{
    // The known-answer stanza itself, opened by real age through the plug-in.
    writeFile(dir.file("vector.age"), knownAnswerFile("known answer"));
    // This identity line is the same text the protocol test expects from encodeIdentity for the
    // known scalar with any-biometry. /bin/true approves its presence check, so real age opens the
    // hand-built vector.
    writeFile(dir.file("ka-biometry.id"), "AGE-PLUGIN-SE-1QYQSZQSRQSZSVPCGPY9QKRQDPC83QYGJZV2P29SHRQV35XCUR50P7GQZGLU9R\n");
    EXPECT_TRUE(decrypt(dir.file("vector.age"), dir.file("ka-biometry.id"), {{"AGE_PLUGIN_SE_PROMPT", "/bin/true"}}) ==
                bytesOf("known answer"));

    // This is the same scalar without access control, after a comment line that must be skipped.
    // Its tag recipient must be the known one, and a new file sealed to it must open.
    writeFile(dir.file("ka.id"), "# known answer\nAGE-PLUGIN-SE-1QYQQZQSRQSZSVPCGPY9QKRQDPC83QYGJZV2P29SHRQV35XCUR50P7GQ30EMFD\n");
    EXPECT_EQ(recipientOf("ka.id", "tag"), "age1tag1qfg4c0twh83edwgy60lv5l65lhxses0fj7lnwhw229ddpfkrksp4783a6c8");
    const QString sealed =
        sealWith({"-r", "age1tag1qfg4c0twh83edwgy60lv5l65lhxses0fj7lnwhw229ddpfkrksp4783a6c8"}, "ok", "ka.age");
    EXPECT_TRUE(decrypt(sealed, dir.file("ka.id")) == bytesOf("ok"));
}

TEST_F(PluginAge, PresencePromptProgramSeesTheReasonAndDecides)
{
    const QString tag = keygen("any-biometry", "id");
    const QString sealed = sealWith({"-r", tag}, "payload", "f.age");
    const QString log = dir.file("prompt.log");
    // Exit status 0 must approve and open the file, and 1 must decline. Each run rewrites the log,
    // because the script uses > rather than >>.
    for (const int exitCode : {0, 1}) {
        SCOPED_TRACE(exitCode);
        // The script writes its argument count and first argument to the log, prints noise on
        // stdout, and appends "tty" only if its stdin is a terminal. Mode 0700 makes it runnable.
        const QString script = dir.file(QString("prompt%1").arg(exitCode));
        // stdout must not be the protocol pipe: anything printed would corrupt it.
        writeFile(script,
                  QString("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '%1'\necho noise\n[ -t 0 ] && echo tty >> '%1'\nexit %2\n")
                      .arg(log)
                      .arg(exitCode)
                      .toUtf8(),
                  0700);
        const Environment env {{"AGE_PLUGIN_SE_PROMPT", script}};
        // The non-ASCII dash, the quotes and $HOME check that the reason reaches the program byte
        // for byte, never expanded by a shell.
        const QString reason = QString::fromUtf8("Reveal hosts/db — \"prod\" $HOME");
        if (exitCode == 0) {
            EXPECT_TRUE(decrypt(sealed, dir.file("id"), env, reason) == bytesOf("payload"));
        } else {
            expectDeclined([&] { decrypt(sealed, dir.file("id"), env, reason); });
        }
        // An exact match proves three things: there was exactly one argument, it was the reason
        // unchanged, and no "tty" line was written, so stdin was not a terminal.
        EXPECT_EQ(QString::fromUtf8(readFile(log)), "1|" + reason);
    }
}

TEST_F(PluginAge, WithoutPromptProgramOrTerminalTheReadIsRefused)
{
    const QString tag = keygen("any-biometry", "id");
    const QString sealed = sealWith({"-r", tag}, "payload", "f.age");
    // Detached: age has no terminal to ask on, so it fails at once.
    for (const QString& prompt : {QString(), QString("relative/prompt"), QString("/nonexistent/prompt")}) {
        SCOPED_TRACE(prompt.toStdString());
        Environment env;
        // Only the prompt variable is passed here; decrypt adds it to baseEnv.
        if (!prompt.isNull()) env.insert("AGE_PLUGIN_SE_PROMPT", prompt);
        expectDeclined([&] { decrypt(sealed, dir.file("id"), env, "why"); });
    }
}

TEST_F(PluginAge, OnATerminalAgeAsksAndOnlyAllowOpens)
{
    const QString tag = keygen("any-biometry", "id");
    const QString sealed = sealWith({"-r", tag}, "on a terminal", "f.age");
    Environment env = baseEnv();
    // AGE_PLUGIN_SE_REASON supplies the text that age shows on the terminal.
    env.insert("AGE_PLUGIN_SE_REASON", "Reveal hosts/web");
    for (const QString key : {"1", "2"}) {
        SCOPED_TRACE(key.toStdString());
        const PTYDriver::Result r =
            PTYDriver::run({"age", "-d", "-i", dir.file("id"), sealed}, env, nullptr, {{"\"Deny\")", key}}, 30);
        EXPECT_TRUE(r.output.contains("Reveal hosts/web (press [")) << r.output.toStdString();
        if (key == "1") {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.output.contains("on a terminal")) << r.output.toStdString();
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.output.contains("se plugin: presence check declined")) << r.output.toStdString();
        }
    }
}

TEST_F(PluginAge, ForeignKeysDamagedLinesAndBadCommandsFailClearly)
{
    const QString tag = keygen("none", "mine");
    keygen("none", "other");
    const QString sealed = sealWith({"-r", tag}, "payload", "f.age");
    // An identity for a different key opens nothing, and age reports that no identity matched.
    EXPECT_TRUE(ageFailure([&] { decrypt(sealed, dir.file("other")); }).contains("no identity matched"));

    // A damaged checksum is caught by age; a line whose checksum holds but whose
    // key is invalid (scalar zero) by the plug-in.
    std::vector<std::uint8_t> zeroKey(34, 0);
    // The version byte is 1 and everything after it is zero, so access control is 0 and the scalar
    // is zero, yet the Bech32 checksum is valid.
    zeroKey[0] = 1;
    QByteArray damaged = readFile(dir.file("mine"));
    // Swaps one key character near the end between Q and P. The line keeps only valid characters,
    // but its checksum no longer matches.
    damaged[damaged.size() - 10] = damaged[damaged.size() - 10] == 'Q' ? 'P' : 'Q';
    writeFile(dir.file("damaged"), damaged);
    writeFile(dir.file("zero"), (Bech32::encode("age-plugin-se-", zeroKey).toUpper() + "\n").toUtf8());
    EXPECT_TRUE(ageFailure([&] { decrypt(sealed, dir.file("damaged")); }).contains("invalid checksum"));
    const QString zero = ageFailure([&] { decrypt(sealed, dir.file("zero")); });
    EXPECT_TRUE(zero.contains("se plugin: identity holds no valid P-256 key")) << zero.toStdString();

    // The command line refuses what it cannot do, with a reason on stderr.
    struct Case {
        QStringList args;
        QString message;
    } cases[] = {
        {{"keygen", "--access-control", "always", "-o", dir.file("x")}, "unknown access control"},
        {{"keygen", "--recipient-type", "x25519"}, "unknown recipient type"},
        {{"keygen", "-o", dir.file("mine")}, "cannot create"},
        {{"recipients", "-i", dir.file("nothing")}, "cannot read"},
        {{"recipients", "-i", dir.file("f.age")}, "not an age-plugin-se identity"},
        {{"frobnicate"}, "unknown command"},
    };
    // Every bad command line must exit with status 1 and give its stated reason on stderr.
    for (const Case& c : cases) {
        const SubprocessResult r = run(plugin, c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.stderrText().contains(c.message)) << r.stderrText().toStdString();
    }
    // The keygen with an unknown access control created no file. The keygen aimed at the existing
    // "mine" left that file as it was.
    EXPECT_FALSE(QFile::exists(dir.file("x")));
    EXPECT_TRUE(readFile(dir.file("mine")).contains(tag.toUtf8()));  // never replaced

    // Without -o the identity file goes to stdout.
    const SubprocessResult out = run(plugin, {"keygen", "--access-control", "none"});
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(out.stdoutText().contains("\nAGE-PLUGIN-SE-1"));
    EXPECT_TRUE(out.stderrText().startsWith("Public key: age1se1"));
}
