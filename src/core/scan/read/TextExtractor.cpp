/*
 * Chooses a way of reading from the lowercased extension and known size, reads the file bounded by
 * that way's limit, and turns the bytes into UTF-8 text. Plain text is checked as UTF-8 and
 * otherwise widened from Latin-1; RTF goes through RtfReader; images and PDFs are sent to a helper
 * process through a DocumentClient created on first use and kept for later calls. wayFor and
 * limitFor share the size limits, so extract refuses early by the known size and extractBytes
 * refuses again by the actual byte count.
 */
#include "TextExtractor.h"

#include "DocumentClient.h"
#include "FileRead.h"
#include "OCRLimits.h"
#include "RtfReader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vemra {

// "a.tar.gz" gives "gz"; a dot at index 0 (".env") or at the end ("a.") gives none.
QString pathExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1) return {};
    return fileName.mid(dot + 1);
}

TextExtractor::TextExtractor() : TextExtractor(Options{}) {}

TextExtractor::TextExtractor(Options options) : options_(std::move(options))
{
    // Resolved once here, so every later helper launch uses the same path.
    if (options_.helperPath.isEmpty()) options_.helperPath = DocumentClient::defaultHelperPath();
}

TextExtractor::~TextExtractor() = default;

TextExtractor::Way TextExtractor::wayFor(const QString& ext, qint64 size, bool readImages)
{
    // Image extensions are tested first, so with readImages false an image is refused rather than
    // read as plain text.
    if (OCR::isImageExtension(ext)) return readImages && size <= OCR::maximumImageBytes ? Way::image : Way::none;
    if (ext == QLatin1String("rtf")) return size <= maximumDocumentBytes ? Way::rtf : Way::none;
    // A ".key" file is a presentation (a zip archive) or a key or note in
    // text: the content tells them apart.
    static const QStringList refused{"rtfd", "docx", "xlsx", "pptx", "pages", "numbers"};
    if (refused.contains(ext)) return Way::none;
    if (ext == QLatin1String("pdf")) return size <= maximumDocumentBytes ? Way::pdf : Way::none;
    // Every other extension, or none, is read as plain text within the text limit.
    return size <= maximumTextBytes ? Way::plain : Way::none;
}

qint64 TextExtractor::limitFor(Way way)
{
    switch (way) {
    case Way::image: return OCR::maximumImageBytes;
    case Way::rtf:
    case Way::pdf: return maximumDocumentBytes;
    case Way::plain: return maximumTextBytes;
    case Way::none: return 0;
    }
    // Reached only for a value outside the enumeration.
    return 0;
}

namespace {

// Checks UTF-8 strictly: lead bytes 0xC0, 0xC1 and above 0xF4, truncated sequences, overlong
// forms, surrogates and code points above 0x10FFFF all fail.
bool validUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Thirty-two ASCII bytes at a time: the common case.
        if (i + 32 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
                i += 32;
                continue;
            }
        }
#endif
        if (i + 8 <= n) {
            uint64_t block;
            std::memcpy(&block, p + i, 8);
            // Eight bytes with no high bit set are ASCII; memcpy avoids an unaligned load.
            if ((block & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + size_t(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + size_t(k)] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, so is overlong; ED A0 80 decodes to 0xD800, a
        // surrogate.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += size_t(len);
    }
    return true;
}

}  // namespace

std::optional<std::string> TextExtractor::decodePlainText(std::string_view bytes)
{
    // The view may point into the local buffer, so it is copied before the buffer goes out of
    // scope.
    std::string latin1;
    const auto text = decodePlainText(bytes, latin1);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::string_view> TextExtractor::decodePlainText(std::string_view bytes, std::string& out)
{
    // Only the first 8192 bytes are searched; a 0 byte further on does not refuse the text.
    if (std::memchr(bytes.data(), 0, std::min<size_t>(bytes.size(), 8192))) return std::nullopt;
    // A zip archive (a presentation, an office document) is no text.
    if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return std::nullopt;
    if (validUtf8(bytes)) {
        // A byte-order mark would hide the first line from every rule.
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        return bytes;
    }
    // Latin-1 to UTF-8: a byte at or above 0x80 becomes two, so 0xE9 gives 0xC3 0xA9.
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return std::string_view(out);
}

std::optional<TextExtractor::Utf8Text> TextExtractor::extractText(Way way, std::string_view bytes)
{
    // Checked here as well because callers may call extractText directly.
    if (qint64(bytes.size()) > limitFor(way)) return std::nullopt;
    switch (way) {
    case Way::plain: {
        Utf8Text out;
        const auto text = decodePlainText(bytes, out.owned);
        if (!text) return std::nullopt;
        out.text = *text;
        return out;
    }
    case Way::rtf: {
        const auto text = RtfReader::plainText(bytes);
        if (!text) return std::nullopt;
        // The UTF-16 result is converted to UTF-8 and owned by the reply.
        Utf8Text out{text->toStdString(), {}, false};
        out.text = out.owned;
        return out;
    }
    case Way::image:
    case Way::pdf:
    case Way::none: break;
    }
    return std::nullopt;
}

std::optional<TextExtractor::Utf8Text> TextExtractor::extractBytes(Way way, std::string_view bytes, bool readImages)
{
    if (way == Way::none || qint64(bytes.size()) > limitFor(way)) return std::nullopt;
    switch (way) {
    case Way::plain:
    case Way::rtf: return extractText(way, bytes);
    case Way::image:
    case Way::pdf: {
        // Only images and PDFs start the helper client; plain text and RTF never create it.
        if (!documents_) documents_ = std::make_unique<DocumentClient>(options_.helperPath, options_.timeoutMilliseconds);
        auto reply = documents_->request(way == Way::image ? documentProtocol::Type::image : documentProtocol::Type::pdf,
                                         readImages, bytes);
        if (!reply) return std::nullopt;
        // An image that yields empty text gives nothing; a PDF with empty text still gives a
        // result.
        if (way == Way::image && reply->text.empty()) return std::nullopt;
        // The helper is another process: never trust its bytes to be valid UTF-8.
        if (!validUtf8(reply->text)) reply->text = QString::fromUtf8(reply->text).toStdString();
        Utf8Text out{std::move(reply->text), {}, reply->fromImage};
        out.text = out.owned;
        return out;
    }
    case Way::none: break;
    }
    return std::nullopt;
}

std::optional<ExtractedText> TextExtractor::extract(const QString& path, qint64 size, bool readImages)
{
    // With no slash, lastIndexOf returns -1 and the whole path is the name.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const Way way = wayFor(pathExtension(name).toLower(), size, readImages);
    if (way == Way::none) return std::nullopt;
    // The read is bounded by the same limit that extractBytes tests the bytes against.
    const auto bytes = fileRead::readRegularFile(path, size_t(limitFor(way)));
    if (!bytes) return std::nullopt;
    const auto text = extractBytes(way, *bytes, readImages);
    if (!text) return std::nullopt;
    // Converted while the bytes are still alive, since plain text is a view into them.
    return ExtractedText{QString::fromUtf8(text->text.data(), qsizetype(text->text.size())), text->fromImage};
}

std::optional<QString> TextExtractor::text(const QString& path, qint64 size)
{
    // Always allows images and drops the fromImage flag.
    const auto extracted = extract(path, size, true);
    if (!extracted) return std::nullopt;
    return extracted->text;
}

}  // namespace vemra
