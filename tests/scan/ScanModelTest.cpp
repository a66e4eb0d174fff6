#include "core/scan/nets/Mask.h"
#include "core/scan/results/ScanCandidate.h"

#include "ScanPrint.h"
#include "support/QtPrint.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vemra;

namespace {

const QString bullets(8, QChar(0x2022));

ScanCandidate sample(std::optional<int> line = 3, CandidateKind kind = CandidateKind::password)
{
    return ScanCandidate("/home/u/notes.txt", line, 1, kind, bullets + " 9 chars", Labels{{"username", "bob"}}, "ctx",
                         "accounts/notes/bob");
}

}  // namespace

TEST(CandidateKind, RawValuesLabelsAndWholeFile)
{
    ASSERT_EQ(candidateKind::allCases.size(), 9u);
    for (CandidateKind k : candidateKind::allCases) EXPECT_EQ(candidateKind::fromRawValue(candidateKind::rawValue(k)), k);
    EXPECT_EQ(candidateKind::rawValue(CandidateKind::keepassDatabase), "keepassDatabase");
    EXPECT_EQ(candidateKind::label(CandidateKind::envPair), "Environment secret");
    EXPECT_EQ(candidateKind::label(CandidateKind::awsAccessKey), "AWS access key");
    EXPECT_FALSE(candidateKind::fromRawValue("Password"));
    EXPECT_FALSE(candidateKind::isWholeFile(CandidateKind::envPair));
    EXPECT_TRUE(candidateKind::isWholeFile(CandidateKind::privateKey));
    EXPECT_TRUE(candidateKind::isWholeFile(CandidateKind::certificateBundle));
}

TEST(ScanCandidate, IdentifierIsPrefixOfDigest)
{
    const auto digest = [](const char* text) {
        return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(12));
    };
    EXPECT_EQ(sample().id(), digest("/home/u/notes.txt|3|password"));
    const ScanCandidate whole("/k/id_rsa", std::nullopt, 0, CandidateKind::privateKey, "2 bytes", {}, "id_rsa", "keys/id_rsa/private");
    EXPECT_EQ(whole.id(), digest("/k/id_rsa|0|privateKey"));
    EXPECT_EQ(whole.fileName(), "id_rsa");

    ScanCandidate renamed = sample();
    renamed.setSuggestedName("other");
    EXPECT_EQ(renamed.id(), sample().id());
    EXPECT_NE(renamed, sample());
}

TEST(Mask, Table)
{
    const QString t20 = "abcdEFGHijklMNOPqrst";
    struct Case {
        QString value;
        CandidateKind kind;
        QString masked;
    } cases[] = {
        {t20, CandidateKind::apiToken, "abcd\u2026qrst"},
        {t20.left(19), CandidateKind::apiToken, bullets + " 19 chars"},
        {"  \t" + t20 + " ", CandidateKind::envPair, "abcd\u2026qrst"},
        {t20, CandidateKind::password, bullets + " 20 chars"},
        {t20 + t20, CandidateKind::recoveryCodes, bullets + " 40 chars"},
        {"", CandidateKind::password, bullets + " 0 chars"},
        {"abc\n", CandidateKind::password, bullets + " 4 chars"},
        {QString::fromUtf8("e\u0301t\u00e9\U0001F600"), CandidateKind::password, bullets + " 4 chars"},
        {QString::fromUtf8("\U0001F600bcdEFGHijklMNOPqrs\U0001F601"), CandidateKind::awsAccessKey,
         QString::fromUtf8("\U0001F600bcd\u2026qrs\U0001F601")},
    };
    for (const auto& c : cases) EXPECT_EQ(Mask::value(c.value, c.kind), c.masked) << c.value;
}

TEST(ScanResult, JsonRoundTripAndForm)
{
    ScanResult r;
    r.roots = QStringList{"/a", "/b"};
    r.startedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    r.finishedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 9), Qt::UTC);
    r.filesScanned = 7;
    r.filesSkipped = 2;
    r.candidates = {sample(), ScanCandidate("/k/id", std::nullopt, 0, CandidateKind::privateKey, "9 bytes", {}, "id", "keys/id/private")};

    const QJsonObject o = QJsonDocument::fromJson(r.toJsonBytes()).object();
    EXPECT_EQ(o.value("startedAt").toString(), "2026-01-02T03:04:05Z");
    EXPECT_TRUE(o.value("decisions").isObject());
    EXPECT_FALSE(o.value("candidates").toArray().at(1).toObject().contains("line"));
    EXPECT_EQ(o.value("candidates").toArray().at(0).toObject().value("kind").toString(), "password");

    ScanResult back = ScanResult::fromJsonBytes(r.toJsonBytes());
    EXPECT_EQ(back.startedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(back.candidates, r.candidates);
    EXPECT_EQ(back.pending(), r.candidates);

    back.decisions.insert(sample().id(), CandidateDecision::imported("accounts/x"));
    back.decisions.insert("unknown", CandidateDecision::skipped());
    EXPECT_EQ(back.pending().size(), 1);
    EXPECT_EQ(back.pending().front().kind(), CandidateKind::privateKey);
    EXPECT_EQ(ScanResult::fromJsonBytes(back.toJsonBytes()), back);

    // The files kept as they are: stored only once there is one.
    EXPECT_FALSE(o.contains("kept"));
    back.kept = QStringList{"/k/id"};
    EXPECT_EQ(ScanResult::fromJsonBytes(back.toJsonBytes()), back);
}

TEST(ScanResult, ReadingKeepsStoredIdAndAcceptsAbsentDecisions)
{
    const QByteArray json = R"({"roots":["/r"],"startedAt":"2026-05-06T07:08:09Z","finishedAt":"2026-05-06T07:08:10Z",
        "filesScanned":1,"filesSkipped":0,"candidates":[{"id":"abcdefabcdef","path":"/r/x","line":null,"lineCount":1,
        "kind":"apiToken","masked":"m","labels":{"key":"token"},"context":"c","suggestedName":"s"}]})";
    const ScanResult r = ScanResult::fromJsonBytes(json);
    ASSERT_EQ(r.candidates.size(), 1);
    EXPECT_EQ(r.candidates[0].id(), "abcdefabcdef");
    EXPECT_FALSE(r.candidates[0].line());
    EXPECT_TRUE(r.decisions.isEmpty());
    EXPECT_TRUE(QJsonDocument::fromJson(r.toJsonBytes()).object().value("decisions").toObject().isEmpty());
}

TEST(ScanResult, BadInputFailsWholeRead)
{
    auto withCandidate = [](const QString& candidate, const QString& decisions = "{}", const QString& date = "2026-05-06T07:08:09Z") {
        return QStringLiteral(R"({"roots":[],"startedAt":"%1","finishedAt":"2026-05-06T07:08:10Z","filesScanned":0,
            "filesSkipped":0,"candidates":[%2],"decisions":%3})")
            .arg(date, candidate, decisions)
            .toUtf8();
    };
    const QString okCandidate =
        R"({"id":"abcdefabcdef","path":"/p","lineCount":1,"kind":"password","masked":"m","labels":{},"context":"c","suggestedName":"s"})";
    EXPECT_NO_THROW(ScanResult::fromJsonBytes(withCandidate(okCandidate)));

    const QByteArray bad[] = {
        withCandidate(QString(okCandidate).replace("password", "passwd")),
        withCandidate(QString(okCandidate).replace(R"("masked":"m",)", "")),
        withCandidate(QString(okCandidate).replace(R"("lineCount":1)", R"("lineCount":"1")")),
        withCandidate(QString(okCandidate).replace(R"("labels":{})", R"("labels":{"a":1})")),
        withCandidate(okCandidate, "{}", "2026-05-06T07:08:09+00:00"),
        withCandidate(okCandidate, "{}", "2026-05-06T07:08:09.5Z"),
        withCandidate(okCandidate, "{}", "2026-05-06 07:08:09"),
        withCandidate(okCandidate, R"({"a":{"skipped":{},"imported":{"entry":"x"}}})"),
        withCandidate(okCandidate, R"({"a":{"other":{}}})"),
        withCandidate(okCandidate, R"({"a":{"skipped":true}})"),
        withCandidate(okCandidate, R"({"a":{"imported":{}}})"),
        withCandidate(okCandidate).replace(R"("decisions":{})", R"("decisions":{},"kept":"/p")"),
        withCandidate(okCandidate).replace(R"("decisions":{})", R"("decisions":{},"kept":[1])"),
        "[]",
        "{",
    };
    for (const QByteArray& json : bad) EXPECT_THROW(ScanResult::fromJsonBytes(json), ScanDecodingError) << json.constData();

    try {
        ScanResult::fromJsonBytes(withCandidate(okCandidate, R"({"a":{}})"));
        FAIL();
    } catch (const ScanDecodingError& e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
    const ScanResult extra = ScanResult::fromJsonBytes(withCandidate(okCandidate, R"({"a":{"skipped":{"x":1},"note":"n"}})"));
    EXPECT_EQ(extra.decisions.value("a"), CandidateDecision::skipped());
}
