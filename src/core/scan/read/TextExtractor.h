#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vemra {

class DocumentClient;

// Text of one file, or nothing.
struct ExtractedText {
    QString text;
    bool fromImage = false;  // recognised in an image or in rendered PDF pages
};

// Turns one file into plain text for the detectors, choosing the way of
// reading by the extension alone. Plain text and RTF are read here; PDF and
// images go to the document helper process. Never throws: every refusal or
// failure gives no text.
class TextExtractor {
public:
    static constexpr qint64 maximumTextBytes = 1'000'000;
    static constexpr qint64 maximumDocumentBytes = 8'000'000;

    struct Options {
        QString helperPath;                // empty: `vemra-extract` beside the running executable
        int timeoutMilliseconds = 60'000;  // per document
    };

    TextExtractor();
    explicit TextExtractor(Options options);
    ~TextExtractor();
    TextExtractor(const TextExtractor&) = delete;
    TextExtractor& operator=(const TextExtractor&) = delete;

    // `size` is the file's size as the caller knows it; the limits are tested
    // against it. The read itself is bounded too, so a file that grew since is
    // refused rather than read whole.
    std::optional<ExtractedText> extract(const QString& path, qint64 size, bool readImages);
    std::optional<QString> text(const QString& path, qint64 size);

    // How a file would be read: by its lowercased extension and known size.
    enum class Way { none, image, rtf, pdf, plain };
    static Way wayFor(const QString& lowercasedExtension, qint64 size, bool readImages);
    static qint64 limitFor(Way way);

    // The same as extract() for bytes the caller has already read (the whole
    // file, at most limitFor(way) + 1 bytes). The text comes back as UTF-8; for
    // plain text it is a view into `bytes`, which must outlive it.
    struct Utf8Text {
        std::string owned;
        std::string_view text;
        bool fromImage = false;
    };
    std::optional<Utf8Text> extractBytes(Way way, std::string_view bytes, bool readImages);
    // The same for plain text and RTF, which need no helper: safe on any thread.
    static std::optional<Utf8Text> extractText(Way way, std::string_view bytes);

    // Plain-text decoding: nothing when a 0 byte lies in the first 8192 bytes
    // or the bytes are a zip archive;
    // UTF-8 (one leading byte-order mark dropped), else ISO Latin-1.
    static std::optional<std::string> decodePlainText(std::string_view bytes);
    // The same without a copy for valid UTF-8: a view into `bytes`, or into
    // `latin1` after converting.
    static std::optional<std::string_view> decodePlainText(std::string_view bytes, std::string& latin1);

private:
    Options options_;
    std::unique_ptr<DocumentClient> documents_;
};

// The path extension as a file manager gives it: the text after the last "."
// of the last component, none for a name whose only dot leads it (".env").
QString pathExtension(const QString& fileName);

}  // namespace vemra
