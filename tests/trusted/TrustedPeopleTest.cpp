/*
 * Tests TrustedPeople, which splits a vault's age backup key into SLIP-39 shares for named people
 * and keeps an encrypted description of the circle and an encrypted map of shares in the vault.
 * The Vault fixture builds a vault in a temporary directory with three real keys from age-keygen
 * and writes both recipients files. Tests call create, load, shares, update, remove and isCurrent,
 * then read the written files back with the plain age tool, check their modes and JSON layout, and
 * check that bad input and failed writes leave the earlier files in place. The format test encodes
 * and decodes a circle without any files.
 */
#include "core/Environment.h"
#include "core/FileIO.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/SLIP39.h"
#include "core/trusted/TrustedPeople.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>

#include <sys/stat.h>

using namespace vemra;

namespace {

// Writes a new identity to file and returns its public recipient, trimmed of the newline
// age-keygen prints.
QString keygen(const QString& file)
{
    EXPECT_EQ(Subprocess::run("/usr/bin/age-keygen", {"-o", file}, {}).status, 0);
    const auto result = Subprocess::run("/usr/bin/age-keygen", {"-y", file}, {});
    return result.stdoutText().trimmed();
}

// Uses the age command line tool rather than the Age wrapper, showing the files open without this
// program; on failure it records the error and returns whatever was printed, normally nothing.
QByteArray plainAgeDecrypt(const QString& file, const QString& identity)
{
    const auto result = Subprocess::run("/usr/bin/age", {"-d", "-i", identity, file}, {});
    EXPECT_EQ(result.status, 0) << result.stderrText().toStdString();
    return toByteArray(result.stdout);
}

int modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Keeps only the permission bits, so 0700 and 0600 compare directly.
    return int(st.st_mode & 0777);
}

// A vault with three X25519 keys: the confirmed key, the metadata key, and a
// passphrase backup key kept outside the vault.
class Vault : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.file("vault");
        ASSERT_TRUE(QDir().mkpath(root + "/store"));
        // The confirmed key and the metadata key live inside the vault; the backup key lives
        // outside it, like a key kept apart.
        secretRecipient = keygen(root + "/identities");
        metadataRecipient = keygen(root + "/identities.meta");
        backupRecipient = keygen(dir.file("backup-key.txt"));
        // The whole key file, as create expects the backup identity.
        backupIdentity = toBytes(QByteArrayView(test::readFile(dir.file("backup-key.txt"))));
        // The backup recipient is listed in both files, so the backup key alone can open shares
        // and description alike.
        writeRecipients(secretRecipient + "\n" + backupRecipient + "\n", metadataRecipient + "\n" + backupRecipient + "\n");
    }

    void writeRecipients(const QString& secret, const QString& meta)
    {
        test::writeFile(root + "/store/.age-recipients", secret.toUtf8(), 0644);
        test::writeFile(root + "/store/.age-recipients.meta", meta.toUtf8(), 0644);
    }

    // A new object on every call, so each call reads what is on disk now.
    TrustedPeople people() const { return TrustedPeople(Paths(root), Age(processEnvironment())); }

    std::vector<TrustedShare> create(const QStringList& names, int threshold)
    {
        return people().create(names, threshold, backupIdentity, processEnvironment());
    }

    test::TempDir dir;
    QString root;
    QString secretRecipient, metadataRecipient, backupRecipient;
    Bytes backupIdentity;
};

// Only VemraError is caught; any other exception, such as SLIP39::Failure, escapes to the test.
void expectError(const std::function<void()>& f, VemraError::Kind kind, const QString& message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected " << message.toStdString();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.kind(), kind);
        EXPECT_EQ(e.description(), message);
    }
}

}  // namespace

TEST(TrustedCircle, Summary)
{
    struct Case {
        int n, k;
        const char* summary;
    };
    for (const Case c : {Case{1, 1, "Ann alone"}, Case{3, 1, "any one of 3 people"}, Case{3, 3, "all 3 people together"},
                         Case{5, 3, "any 3 of 5 people"}}) {
        TrustedCircle circle;
        // Only the first person is named, so the one-person summary can show a name.
        for (int i = 0; i < c.n; ++i) circle.people.push_back(TrustedPerson::make(i == 0 ? "Ann" : "Other"));
        circle.threshold = c.k;
        EXPECT_EQ(circle.summary(), c.summary);
    }
}

TEST_F(Vault, CreateWritesBothFilesInTheirFormat)
{
    // Whole seconds are kept: the moment of creation lies in this window.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-999);
    // Names are trimmed and blank ones dropped, leaving two people.
    const auto shares = create({"  Ann ", "", "Bob\n"}, 2);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].person.name, "Ann");
    EXPECT_EQ(shares[1].person.name, "Bob");
    // 33 words because the backup key is 32 bytes.
    for (const auto& s : shares) EXPECT_EQ(s.words().size(), 33);

    const TrustedPeople tp = people();
    EXPECT_EQ(modeOf(tp.folder()), 0700);
    EXPECT_EQ(modeOf(tp.circleFile()), 0600);
    EXPECT_EQ(modeOf(tp.sharesFile()), 0600);
    // filter matches anywhere in a name, so no leftover temporary file of any kind remains.
    EXPECT_TRUE(QDir(tp.folder()).entryList(QDir::Hidden | QDir::Files).filter(".tmp").isEmpty());

    // The description opens with the metadata key, without the confirmed one.
    const QByteArray circleJson = plainAgeDecrypt(tp.circleFile(), root + "/identities.meta");
    // Ids are written in upper case without braces, as the JSON below expects.
    const QString id0 = shares[0].person.id.toString(QUuid::WithoutBraces).toUpper();
    const QString id1 = shares[1].person.id.toString(QUuid::WithoutBraces).toUpper();
    // Keys sorted by name, no spaces, created as UTC seconds with Z, and people in input order.
    const QRegularExpression format(
        QStringLiteral("^\\{\"backupRecipient\":\"%1\",\"created\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\","
                       "\"legacyContactConfirmed\":false,\"people\":\\[\\{\"id\":\"%2\",\"name\":\"Ann\"\\},"
                       "\\{\"id\":\"%3\",\"name\":\"Bob\"\\}\\],\"threshold\":2\\}$")
            .arg(backupRecipient, id0, id1));
    EXPECT_TRUE(format.match(QString::fromUtf8(circleJson)).hasMatch()) << circleJson.toStdString();

    // The shares open with the confirmed key.
    const QJsonObject map = QJsonDocument::fromJson(plainAgeDecrypt(tp.sharesFile(), root + "/identities")).object();
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(id0).toString(), shares[0].mnemonic);
    EXPECT_EQ(map.value(id1).toString(), shares[1].mnemonic);

    const auto loaded = tp.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->people, (std::vector<TrustedPerson>{shares[0].person, shares[1].person}));
    EXPECT_EQ(loaded->threshold, 2);
    EXPECT_EQ(loaded->backupRecipient, backupRecipient);
    EXPECT_FALSE(loaded->legacyContactConfirmed);
    EXPECT_GE(loaded->created, before);
    EXPECT_LE(loaded->created, after);
    EXPECT_TRUE(tp.isCurrent(*loaded));
    EXPECT_EQ(tp.shares(""), shares);
}

// The point of it all: k pages give back the backup key, and with it the
// vault's files open with the plain age tool.
TEST_F(Vault, SharesRebuildTheBackupKey)
{
    const auto shares = create({"Ann", "Bob", "Cy", "Dee", "Eve"}, 3);
    test::writeFile(root + "/store/entry.age",
                    toByteArray(Age(processEnvironment()).encrypt(toBytes(QStringLiteral("hunter2")),
                                                                  root + "/store/.age-recipients")));
    // Shares 4, 1 and 2, in that order: any three of the five will do.
    const Bytes key = SLIP39::combine({shares[4].mnemonic, shares[1].mnemonic, shares[2].mnemonic}, "");
    const QString rebuilt = dir.file("rebuilt.txt");
    test::writeFile(rebuilt, toByteArray(AgeIdentity::identity(key)));
    // The rebuilt identity yields the same recipient, so it is the backup key itself.
    EXPECT_EQ(Subprocess::run("/usr/bin/age-keygen", {"-y", rebuilt}, {}).stdoutText().trimmed(), backupRecipient);
    EXPECT_EQ(plainAgeDecrypt(root + "/store/entry.age", rebuilt), "hunter2");
    EXPECT_FALSE(plainAgeDecrypt(people().circleFile(), rebuilt).isEmpty());
    EXPECT_FALSE(plainAgeDecrypt(people().sharesFile(), rebuilt).isEmpty());
    // Two shares are below the threshold of three.
    EXPECT_THROW(SLIP39::combine({shares[0].mnemonic, shares[3].mnemonic}, ""), SLIP39::Failure);

    // Any one of three: each page alone.
    const auto anyOne = create({"Ann", "Bob", "Cy"}, 1);
    for (const auto& s : anyOne) EXPECT_EQ(SLIP39::combine({s.mnemonic}, ""), AgeIdentity::rawKey(backupIdentity));
}

TEST_F(Vault, RefusesBadInputAndWritesNothing)
{
    const QString tooFew = "the number of people needed must be between 1 and 3";
    // Names that are only whitespace are trimmed away, leaving no one.
    expectError([&] { create({"  ", "\n", ""}, 1); }, VemraError::Kind::usage, "add at least one person");
    expectError([&] { create({}, 1); }, VemraError::Kind::usage, "add at least one person");
    // The upper bound is the number of people given, three here.
    expectError([&] { create({"A", "B", "C"}, 4); }, VemraError::Kind::usage, tooFew);
    expectError([&] { create({"A", "B", "C"}, 0); }, VemraError::Kind::usage, tooFew);

    // A real age key that is not this vault's backup key.
    keygen(dir.file("stranger.txt"));
    const Bytes stranger = toBytes(QByteArrayView(test::readFile(dir.file("stranger.txt"))));
    expectError([&] { people().create({"A", "B"}, 2, stranger, processEnvironment()); }, VemraError::Kind::io,
                "this key is not a backup key of this vault");
    try {
        people().create({"A"}, 1, toBytes(QStringLiteral("not a key")), processEnvironment());
        ADD_FAILURE();
    } catch (const VemraError& e) {
        // Only the prefix is compared; the rest is the reason from reading the key.
        EXPECT_TRUE(e.description().startsWith("this is not an age identity: ")) << e.what();
    }

    QStringList seventeen;
    for (int i = 0; i < 17; ++i) seventeen.append(QString::number(i));
    try {
        // Seventeen people exceed the SLIP-39 limit; the error comes through as SLIP39::Failure,
        // not VemraError.
        create(seventeen, 2);
        ADD_FAILURE();
    } catch (const SLIP39::Failure& e) {
        EXPECT_EQ(e.description(), "at most 16 shares");
    }
    // After every refusal above, the folder has not even been made.
    EXPECT_FALSE(QFileInfo::exists(people().folder()));
    EXPECT_FALSE(people().load().has_value());
    EXPECT_TRUE(people().shares("").empty());

    seventeen.removeLast();
    // Sixteen, the limit, is accepted.
    EXPECT_EQ(create(seventeen, 16).size(), 16u);
}

TEST_F(Vault, RecreationKeepsTheConfirmationAndReplacesTheShares)
{
    const auto first = create({"Ann", "Bob"}, 2);
    TrustedCircle circle = *people().load();
    circle.legacyContactConfirmed = true;
    // update writes the changed circle, and load returns it unchanged.
    people().update(circle);
    EXPECT_EQ(people().load(), circle);

    const auto second = create({"Ann", "Bob"}, 2);
    const auto loaded = people().load();
    // The confirmation survives a second create, while ids and mnemonics are made anew.
    EXPECT_TRUE(loaded->legacyContactConfirmed);
    EXPECT_NE(second[0].person.id, first[0].person.id);
    EXPECT_NE(second[0].mnemonic, first[0].mnemonic);
    EXPECT_EQ(people().shares(""), second);
}

// If the description cannot be written, the shares file goes back to the one
// that belongs to the description still on disk.
TEST_F(Vault, FailedCircleWriteRestoresThePreviousShares)
{
    create({"Ann", "Bob"}, 2);
    const QByteArray sharesBefore = test::readFile(people().sharesFile());
    const QByteArray circleBefore = test::readFile(people().circleFile());

    // age refuses to encrypt to a broken recipients file: the second write fails.
    test::writeFile(root + "/store/.age-recipients.meta", "not-a-recipient\n", 0644);
    EXPECT_THROW(create({"Cy", "Dee"}, 2), VemraError);
    EXPECT_EQ(test::readFile(people().sharesFile()), sharesBefore);
    EXPECT_EQ(test::readFile(people().circleFile()), circleBefore);
    // The recipients are put back before the old shares are read.
    writeRecipients(secretRecipient + "\n" + backupRecipient + "\n", metadataRecipient + "\n" + backupRecipient + "\n");
    EXPECT_EQ(people().shares("").size(), 2u);
    EXPECT_EQ(people().shares("")[0].person.name, "Ann");

    // Without an earlier circle, the new shares file is taken away again.
    people().remove();
    test::writeFile(root + "/store/.age-recipients.meta", "not-a-recipient\n", 0644);
    EXPECT_THROW(create({"Cy", "Dee"}, 2), VemraError);
    EXPECT_FALSE(QFileInfo::exists(people().sharesFile()));
    EXPECT_FALSE(QFileInfo::exists(people().circleFile()));
}

TEST_F(Vault, RemoveAndStaleCircles)
{
    people().remove();
    create({"Ann"}, 1);
    const TrustedCircle circle = *people().load();
    EXPECT_TRUE(people().isCurrent(circle));

    // The backup key was replaced: the circle no longer fits the vault.
    const QString replaced = keygen(dir.file("new-backup.txt"));
    // The old backup recipient is no longer listed, so the stored circle is reported as not
    // current.
    writeRecipients(secretRecipient + "\n" + replaced + "\n", metadataRecipient + "\n" + replaced + "\n");
    EXPECT_FALSE(people().isCurrent(circle));

    people().remove();
    EXPECT_FALSE(QFileInfo::exists(people().folder()));
    EXPECT_FALSE(people().load().has_value());
    EXPECT_TRUE(people().shares("").empty());
}

TEST_F(Vault, BackupRecipientsAreThePlainAge1Lines)
{
    // X25519 recipients may begin "age1se" or "age1tag" by chance; only a
    // second "1" marks a plug-in recipient.
    writeRecipients("age1se1device\nage1tag1device\n\n" + backupRecipient + "  \nage1other\nage1sexqz\nage1tagqz\nnot-age\n", "");
    EXPECT_EQ(people().currentBackupRecipients(),
              (QStringList{backupRecipient + "  ", "age1other", "age1sexqz", "age1tagqz"}));
    // The untrimmed line does not match the key's recipient.
    expectError([&] { create({"Ann"}, 1); }, VemraError::Kind::io, "this key is not a backup key of this vault");
    // Without the recipients file the list is empty rather than an error.
    QFile::remove(root + "/store/.age-recipients");
    EXPECT_TRUE(people().currentBackupRecipients().isEmpty());
}

TEST(TrustedPeopleFormat, DecodingNeedsEveryKey)
{
    TrustedCircle circle;
    // The quotes and slash in the name must survive encoding and decoding.
    circle.people = {TrustedPerson::make("Ann"), TrustedPerson::make("Bob \"B\" /x")};
    circle.threshold = 2;
    circle.created = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    circle.backupRecipient = "age1xyz";
    const QByteArray json = TrustedPeople::encode(circle);
    // created is written as whole UTC seconds ending in Z.
    EXPECT_TRUE(json.contains("\"created\":\"2026-01-02T03:04:05Z\"")) << json.toStdString();
    EXPECT_EQ(TrustedPeople::decode(json), circle);

    const QJsonObject full = QJsonDocument::fromJson(json).object();
    // Each of the five keys is tried both missing and holding an object of the wrong kind; decode
    // must throw for every one.
    for (const char* key : {"backupRecipient", "created", "legacyContactConfirmed", "people", "threshold"}) {
        QJsonObject missing = full;
        missing.remove(key);
        EXPECT_THROW(TrustedPeople::decode(QJsonDocument(missing).toJson()), VemraError) << key;
        QJsonObject wrong = full;
        wrong.insert(key, QJsonValue(QJsonObject{}));
        EXPECT_THROW(TrustedPeople::decode(QJsonDocument(wrong).toJson()), VemraError) << key;
    }
    EXPECT_THROW(TrustedPeople::decode("not json"), VemraError);
}
