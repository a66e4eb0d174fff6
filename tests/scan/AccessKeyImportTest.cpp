/*
 * Table tests for AccessKeyImport::parse, which reads one key pair from a CSV export, and for
 * parseRow. A BOM and CRLF or lone CR line ends are accepted, and columns are found by their
 * header names. Fields are trimmed, and the first data row wins. A headerless two-field row is
 * read as ID and secret. A pair with an empty ID and secret is kept only when a user name is
 * present.
 */
#include "core/scan/results/AccessKeyImport.h"

#include "TokenPieces.h"
#include "ScanPrint.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace vemra;
using namespace vemra::test;

TEST(AccessKeyImport, Table)
{
    const QString id = awsKeyID(), secret = awsSecretKey();
    struct Case {
        QString csv;
        std::optional<AccessKeyImport> expected;
    } cases[] = {
        {"Access key ID,Secret access key\n" + id + "," + secret + "\n", AccessKeyImport{id, secret, std::nullopt}},
        {QString(QChar(0xFEFF)) + "Access key ID,Secret access key\r\n" + id + "," + secret + "\r\n",
         AccessKeyImport{id, secret, std::nullopt}},
        {"Access key ID,Secret access key\r" + id + "," + secret, AccessKeyImport{id, secret, std::nullopt}},
        {"User name,Password,Access key ID,Secret access key\nalice,pw, " + id + " ,\t" + secret + "\n",
         AccessKeyImport{id, secret, QString("alice")}},
        {"aws_access_key_id,aws_secret_access_key\n" + id + "," + secret, AccessKeyImport{id, secret, std::nullopt}},
        {"Access key ID,Secret access key\n", std::nullopt},
        {"Access key ID,Secret access key\n" + id + "," + secret + "\nOTHER,ROW", AccessKeyImport{id, secret, std::nullopt}},
        {"User name,Access key ID,Secret access key\nalice," + id, std::nullopt},
        {id + "," + secret + "\n", AccessKeyImport{id, secret, std::nullopt}},
        {id + "\n", std::nullopt},
        {"key id,secret,user\n\"a,b\",\"say \"\"hi\"\"\",  \n", AccessKeyImport{"a,b", "say \"hi\"", std::nullopt}},
        {"key id,secret,user\n,,bob\n", AccessKeyImport{"", "", QString("bob")}},
        {"key id,secret\n,\n", std::nullopt},
        {"\n,\n\nkey id,secret\nK,S\n", AccessKeyImport{"K", "S", std::nullopt}},
        {"   \nkey id,secret\nK,S\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AccessKeyImport::parse(c.csv), c.expected) << c.csv;
}

TEST(AccessKeyImport, Rows)
{
    // An empty row is one empty field, and a trailing comma adds one. Quotes may open mid-field
    // and are dropped while they protect commas, and an unclosed quote runs to the end.
    EXPECT_EQ(AccessKeyImport::parseRow(""), QStringList{""});
    EXPECT_EQ(AccessKeyImport::parseRow("a,"), (QStringList{"a", ""}));
    EXPECT_EQ(AccessKeyImport::parseRow("x\"y,z\"w,v"), (QStringList{"xy,zw", "v"}));
    EXPECT_EQ(AccessKeyImport::parseRow("\"open,end"), QStringList{"open,end"});
}
