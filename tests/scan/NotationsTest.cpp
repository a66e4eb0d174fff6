#include "core/scan/Avx2.h"
#include "core/scan/Detectors.h"
#include "core/scan/DoubledQuotes.h"
#include "core/scan/Escapes.h"
#include "core/scan/FoundPieces.h"

#include "ScanPrint.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace vemra;

// Values with every character that some notation has to quote or escape,
// planted in each notation as its writers write them. The detector must give
// back exactly the value, and no line of the file may show it, however the
// file writes it there.
namespace {

using Encode = std::function<QString(const QString&)>;

QString hex(uint value, int digits) { return QString::number(value, 16).rightJustified(digits, u'0').toUpper(); }

// Each character by `special` when it is not plain ASCII letter or digit.
QString eachChar(const QString& value, const std::function<QString(char32_t)>& special)
{
    QString out;
    for (char32_t c : value.toUcs4()) {
        if (c < 0x80 && QChar(c).isLetterOrNumber()) out += QChar(c);
        else out += special(c);
    }
    return out;
}

QString utf16Escapes(char32_t c, const QString& prefix)
{
    QString out;
    for (QChar unit : QString::fromUcs4(&c, 1)) out += prefix + hex(unit.unicode(), 4);
    return out;
}

QString percent(const QString& value, bool plusForSpace)
{
    QString out;
    for (char byte : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        if ((b < 0x80 && QChar(b).isLetterOrNumber()) || b == '-' || b == '.' || b == '_' || b == '~') out += QChar(b);
        else if (b == ' ' && plusForSpace) out += u'+';
        else out += u'%' + hex(b, 2);
    }
    return out;
}

// Backslash before the characters listed, everything else as it is.
QString backslashed(const QString& value, const QString& escaped)
{
    QString out;
    for (QChar c : value) {
        if (escaped.contains(c)) out += u'\\';
        out += c;
    }
    return out;
}

// JSON as json.dumps writes it: every character outside ASCII as \u escapes.
QString jsonString(const QString& text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        if (c == U'"' || c == U'\\') out += u'\\' + QChar(c);
        else if (c == U'\n') out += QStringLiteral("\\n");
        else if (c >= 0x80) out += utf16Escapes(c, QStringLiteral("\\u")).toLower();
        else out += QChar(c);
    }
    return out;
}

QString yamlEscaped(const QString& value)
{
    QString out;
    int k = 0;
    for (char32_t c : value.toUcs4()) {
        if (c == U'"' || c == U'\\') out += u'\\' + QChar(c);
        else if (c < 0x80) out += QChar(c);
        // Every form YAML has for a character outside ASCII, in turn.
        else if (k++ % 3 == 0 && c <= 0xFF) out += QStringLiteral("\\x") + hex(c, 2);
        else if (c <= 0xFFFF) out += QStringLiteral("\\u") + hex(c, 4);
        else out += QStringLiteral("\\U") + hex(c, 8);
    }
    return out;
}

QString xmlAttribute(const QString& value)
{
    int k = 0;
    return eachChar(value, [&](char32_t c) -> QString {
        switch (c) {
        case U'&': return QStringLiteral("&amp;");
        case U'"': return QStringLiteral("&quot;");
        case U'\'': return QStringLiteral("&apos;");
        case U'<': return QStringLiteral("&lt;");
        default: break;
        }
        if (c < 0x80) return QString(QChar(c));
        return k++ % 2 ? QStringLiteral("&#%1;").arg(uint(c)) : QStringLiteral("&#x%1;").arg(hex(c, 4));
    });
}

QString properties(const QString& value)
{
    return eachChar(value, [](char32_t c) -> QString {
        if (c == U'\\' || c == U':' || c == U'=' || c == U'#' || c == U'!') return u'\\' + QChar(c);
        if (c >= 0x80) return utf16Escapes(c, QStringLiteral("\\u"));
        return QString(QChar(c));
    });
}

QString powerShellEscaped(const QString& value)
{
    QString out;
    int k = 0;
    for (QChar c : value) {
        if (c == u'"') out += k++ % 2 ? QStringLiteral("\"\"") : QStringLiteral("`\"");
        else if (c == u'$' || c == u'`') out += u'`' + QString(c);
        else out += c;
    }
    return out;
}

// The value written again near its finding, in the other notations.
QStringList otherForms(const QString& value)
{
    return {
        percent(value, false),
        eachChar(value, [](char32_t c) { return utf16Escapes(c, QStringLiteral("\\u")); }),
        eachChar(value, [](char32_t c) {
            QString out;
            for (char byte : QString::fromUcs4(&c, 1).toUtf8()) out += QStringLiteral("\\x") + hex(static_cast<unsigned char>(byte), 2).toLower();
            return out;
        }),
        eachChar(value, [](char32_t c) { return QStringLiteral("&#x%1;").arg(hex(c, 2)); }),
        jsonString(value),
    };
}

struct Notation {
    const char* name;
    QString file;
    Encode encode;                            // the value as the notation writes it, without its quotes
    std::function<QString(const QString&)> line;  // the line around that
};

QString shellEscaped(const QString& v) { return backslashed(v, QStringLiteral("\\\"$`")); }
QString pythonEscaped(const QString& v) { return backslashed(v, QStringLiteral("\\\"")); }
QString pythonSingleEscaped(const QString& v) { return backslashed(v, QStringLiteral("\\'")); }

const Notation notations[] = {
    {"env line, first", ".env", shellEscaped, [](const QString& e) { return "DB_PASSWORD=\"" + e + "\" APP_ENV=prod"; }},
    {"env line, middle", ".env", shellEscaped, [](const QString& e) { return "DB_USER=svc_app DB_PASSWORD=\"" + e + "\" DB_HOST=db1"; }},
    {"env line, last", ".env", shellEscaped, [](const QString& e) { return "APP_ENV=prod DB_HOST=db1 DB_PASSWORD=\"" + e + "\""; }},
    {"shell", "deploy.sh", shellEscaped, [](const QString& e) { return "DB_USER=svc; export DEPLOY_PASSWORD=\"" + e + "\" && ./deploy"; }},
    {"YAML, double quotes", "db.yaml", yamlEscaped, [](const QString& e) { return "  password: \"" + e + "\""; }},
    {"YAML, single quotes", "db.yaml", [](const QString& v) { return QString(v).replace("'", "''"); },
     [](const QString& e) { return "  password: '" + e + "'"; }},
    {"JSON string", "chat.json", [](const QString& v) { return jsonString(shellEscaped(v)); },
     [](const QString& e) { return R"(  {"role": "user", "text": "the box\npassword: \")" + e + R"(\"\nthanks"},)"; }},
    {"notebook string", "analysis.ipynb", [](const QString& v) { return jsonString(pythonEscaped(v)); },
     [](const QString& e) { return R"(    "db = connect(host=\"pg\", password=\")" + e + R"(\")\n",)"; }},
    {"notebook string, single quotes", "analysis.ipynb", [](const QString& v) { return jsonString(pythonSingleEscaped(v)); },
     [](const QString& e) { return R"(   "source": ["password = ')" + e + R"x('\n", "db = connect(host='pg')"],)x"; }},
    {"Python, single quotes", "app.py", pythonSingleEscaped, [](const QString& e) { return "db = connect(host='pg', password='" + e + "')"; }},
    {"XML attribute", "settings.xml", xmlAttribute, [](const QString& e) { return "<login user=\"ops\" password=\"" + e + "\" />"; }},
    {".properties", "app.properties", properties, [](const QString& e) { return "db.password=" + e; }},
    {"query string", "app.conf", [](const QString& v) { return percent(v, false); },
     [](const QString& e) { return "url = jdbc:mysql://db.example.test:3306/app?user=app&password=" + e + "&useSSL=false"; }},
    {"form body", "login.sh", [](const QString& v) { return percent(v, true); },
     [](const QString& e) { return "curl -d \"user=app&password=" + e + "&remember=1\" https://example.test/login"; }},
    {"connection string", "Web.config", [](const QString& v) { return xmlAttribute(QString(v).replace(u'"', QStringLiteral("\"\""))); },
     [](const QString& e) { return "<add name=\"Main\" connectionString=\"Server=db;Database=app;User Id=app;Password=&quot;" + e + "&quot;;\" />"; }},
    {"URL user information", "notes.txt", [](const QString& v) { return percent(v, false); },
     [](const QString& e) { return "git clone https://ops:" + e + "@git.example.org/app.git"; }},
    {"markdown table", "notes.md", pythonEscaped, [](const QString& e) { return "| prod | password: \"" + e + "\" | ops |"; }},
    {"PowerShell", "deploy.ps1", powerShellEscaped, [](const QString& e) { return "$Password = \"" + e + "\""; }},
};

// Values built from the hard characters, each standing first, inside and
// last in turn, with letters outside ASCII and a passphrase's spaces.
QStringList plantedValues()
{
    const QStringList hard{"\"", "'", "\\", "@", "#", ";", "&", "%", "$", "`", " ", QString::fromUtf8("\u00e9"), QString::fromUtf8("\u0416"),
                           QString::fromUtf8("\U0001D11E")};
    const QStringList words{"Lark", "Gate", "Wren", "Dale", "Moor", "Tarn", "Fjord"};
    QStringList values;
    std::mt19937 random(51);
    for (qsizetype shift = 0; shift < hard.size(); ++shift) {
        QString value = words[shift % words.size()];
        for (qsizetype k = 0; k < hard.size(); k += 3) {
            value += hard[(shift + k) % hard.size()];
            value += words[random() % words.size()].left(2 + int(random() % 3)) + QString::number(random() % 10);
        }
        // A passphrase: words between spaces.
        if (shift % 4 == 0) value += " cove " + words[random() % words.size()];
        values.append(value + QString::number(shift % 10));
    }
    return values;
}

}  // namespace

TEST(Notations, APlantedValueComesOutWholeAndNoLineShowsIt)
{
    for (const QString& value : plantedValues()) {
        const QStringList forms = otherForms(value);
        for (const Notation& n : notations) {
            const QString written = n.encode(value);
            const QString planted = n.line(written);
            const QString text = QStringList{"# " + forms[0], "# " + forms[1], planted, "# " + forms[2], "# " + forms[3] + " " + forms[4]}.join(u'\n');
            SCOPED_TRACE(std::string(n.name) + ": " + planted.toStdString());
            const std::vector<Detection> found = Detectors::detect(text, n.file, false);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].line, 3);
            EXPECT_EQ(found[0].value, value);

            const QByteArray utf8 = text.toUtf8();
            const Detectors::Lines lines = Detectors::splitLines(std::string_view(utf8.data(), size_t(utf8.size())));
            const FoundPieces pieces(found);
            const QStringList all = forms + QStringList{value, written};
            // What the file holds besides the value: a piece of an encoded
            // form that is also there ("&quot;") shows nothing of the value.
            QString syntax = text;
            for (const QString& form : all) syntax.replace(form, "\n");
            for (int k = 1; k <= int(lines.size()); ++k) {
                const QString shown = pieces.masked(k, lines[size_t(k - 1)]);
                for (const QString& form : all) {
                    for (qsizetype i = 0; i + 6 <= form.size(); ++i) {
                        const QString piece = form.mid(i, 6);
                        ASSERT_TRUE(syntax.contains(piece) || !shown.contains(piece)) << "line " << k << " shows " << piece << ": " << shown;
                    }
                }
            }
        }
    }
}

// Whether a file needs its doubled quotes undone is decided a block of bytes
// at a time (thirty-two with AVX2, else sixteen): a pair is found wherever it
// stands, across a block's edge too, and quotes that stand alone or side by
// side with the other quote are no pair.
TEST(Notations, ADoubledQuoteIsFoundAtEveryPlace)
{
    for (const bool withAvx2 : {true, false}) {
        avx2::allow(withAvx2);
        for (size_t size = 2; size <= 80; ++size) {
            for (size_t at = 0; at + 1 < size; ++at) {
                for (const char quote : {'"', '\''}) {
                    std::string text;
                    for (size_t k = 0; k < size; ++k) text += "\"a'b"[k % 4];
                    text[at] = text[at + 1] = quote;
                    EXPECT_TRUE(escapes::holdsDoubled(text, '"', '\'')) << text;
                    EXPECT_EQ(escapes::holdsDoubled(text, quote, quote), true) << text;
                    const char other = quote == '"' ? '\'' : '"';
                    EXPECT_EQ(escapes::holdsDoubled(text, other, other), text.find(std::string(2, other)) != std::string::npos) << text;
                }
            }
            std::string alone;
            for (size_t k = 0; k < size; ++k) alone += "\"a'b\"'"[k % 6];
            EXPECT_FALSE(escapes::holdsDoubled(alone, '"', '\'')) << alone;
        }
    }
    avx2::allow(true);
}
