#include "Scanner.h"

#include "Detectors.h"
#include "ScannerParts.h"
#include "core/scan/nets/ContextWindow.h"
#include "core/scan/nets/FoundPieces.h"
#include "core/scan/nets/PasswordPlaces.h"
#include "core/scan/nets/SecretShapes.h"
#include "core/scan/read/FileRead.h"
#include "core/scan/text/CodeFiles.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <unordered_map>

// What a scan does for one file: whether it is a secret whole, its text, the
// findings in it, and a candidate for each with the lines it shows.
namespace vemra {

using namespace scannerParts;

namespace {

ScanCandidate wholeFileCandidate(const QString& path, CandidateKind kind, qint64 size, const QString& home)
{
    return ScanCandidate(path, std::nullopt, 0, kind, QString::number(size) + QStringLiteral(" bytes"), {}, lastComponent(path),
                         Scanner::suggestName(kind, {}, path, home));
}

// The lines shown with the findings of one text, each with every found
// value masked; of a long line only the part about the finding.
// `lineAt` gives a line's UTF-8 by its 0-based index; `places` are the
// text's places named by other lines.
template <class LineAt>
class ShownLines {
public:
    ShownLines(int lineCount, LineAt lineAt, const FoundPieces& pieces, const passwordPlaces::NamedPlaces& places)
        : lineCount_(lineCount), lineAt_(std::move(lineAt)), pieces_(pieces), places_(places)
    {
    }

    QString of(const Detection& detection)
    {
        const auto [first, last] = contextWindow::lines(detection, lineCount_);
        // The window, and the lines beyond it that labels were read from,
        // a "…" where lines are left out between.
        std::vector<int> shown;
        for (int i = first; i <= last; ++i) shown.push_back(i);
        for (int k : detection.labelLines)
            if (k >= 1 && k <= lineCount_) shown.push_back(k - 1);
        std::sort(shown.begin(), shown.end());
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        QStringList window;
        for (size_t n = 0; n < shown.size(); ++n) {
            const int i = shown[n];
            if (n > 0 && i > shown[n - 1] + 1) window.append(QString(QChar(0x2026)));
            const std::string_view line = lineOf(i + 1);
            const Marks& marks = marksOf(i + 1);
            // A password in a URL that no rule took for itself is still hidden.
            window.append(Detectors::maskURLPasswords(pieces_.masked(i + 1, line, contextWindow::cut(line, i, detection), marks.hidden, marks.cells)));
        }
        return window.join(u'\n');
    }

private:
    // What hides a line whole or in part whatever it holds, worked out once.
    struct Marks {
        bool hidden = false;
        std::vector<passwordPlaces::Range> cells;
    };

    std::string_view lineOf(int k) const
    {
        std::string_view line = lineAt_(k - 1);
        while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    // A line that goes on in the next one (an odd number of backslashes at
    // its end) may hold the rest of a value found above it.
    bool continuesFinding(int k) const
    {
        for (int above = k - 1; above >= 1; --above) {
            const std::string_view line = lineOf(above);
            size_t backslashes = 0;
            while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return false;
            if (pieces_.holdsFinding(above)) return true;
        }
        return false;
    }

    const Marks& marksOf(int k)
    {
        const auto known = marks_.find(k);
        if (known != marks_.end()) return known->second;
        const auto lineOf = [this](int k) { return this->lineOf(k); };
        Marks marks{continuesFinding(k) || passwordPlaces::inCredentialBlock(lineOf, k), places_.of(k, this->lineOf(k))};
        return marks_.emplace(k, std::move(marks)).first->second;
    }

    int lineCount_;
    LineAt lineAt_;
    const FoundPieces& pieces_;
    const passwordPlaces::NamedPlaces& places_;
    std::unordered_map<int, Marks> marks_;
};

}  // namespace

QList<ScanCandidate> Scanner::scan(const QString& file, std::optional<qint64> size)
{
    if (isInsideVault(file)) return {};
    const qint64 known = size ? *size : fileRead::regularFileSize(file).value_or(0);
    auto scanned = scanAt(buffer_, AT_FDCWD, QFile::encodeName(file).constData(), file, known, nullptr);
    if (!scanned) return {};
    keepShapes(scanned->candidates, home_);
    offerDistinctNames(scanned->candidates);
    return std::move(scanned->candidates);
}

std::optional<Scanner::FileScan> Scanner::scanAt(fileRead::Buffer& buffer, int folder, const char* name, const QString& path, qint64 size,
                                                    const struct ::stat* status)
{
    try {
        return scanRead(buffer, folder, name, path, size, status);
    } catch (const RegexLimitError&) {
        // The text was not searched through: the file counts as unreadable.
        return FileScan{};
    }
}

std::optional<Scanner::FileScan> Scanner::scanRead(fileRead::Buffer& buffer, int folder, const char* name, const QString& path,
                                                      qint64 size, const struct ::stat* status)
{
    const QString fileName = lastComponent(path);
    const Detectors::NameVerdict verdict = Detectors::wholeFileKindByName(fileName, size);
    if (verdict.settled && verdict.kind) return FileScan{{wholeFileCandidate(path, *verdict.kind, size, home_)}, {}};

    const TextExtractor::Way way = TextExtractor::wayFor(pathExtension(fileName).toLower(), size, readImages_);
    const qint64 limit = TextExtractor::limitFor(way);
    const qint64 readMax = std::max(verdict.settled ? 0 : Detectors::maximumWholeFileBytes, limit);
    if (readMax == 0) return FileScan{};
    const bool read = (status ? fileRead::readAt(folder, name, *status, size_t(readMax), buffer)
                              : fileRead::readAt(folder, name, size_t(readMax), buffer)) == fileRead::Status::ok;
    const std::string_view bytes(buffer.data(), buffer.size());
    if (!verdict.settled) {
        std::optional<std::string_view> contents;
        if (read) contents = bytes;
        if (const auto kind = Detectors::wholeFileKindByContent(fileName, contents))
            return FileScan{{wholeFileCandidate(path, *kind, size, home_)}, {}};
    }
    if (!read || way == TextExtractor::Way::none || qint64(buffer.size()) > limit) return FileScan{};
    std::optional<TextExtractor::Utf8Text> text;
    if (way == TextExtractor::Way::image || way == TextExtractor::Way::pdf) {
        const std::lock_guard lock(documents_);
        // A stopped run does not wait for documents queued behind the one being read.
        if (stopping_) return std::nullopt;
        text = extractor_.extractBytes(way, bytes, readImages_);
    } else {
        text = TextExtractor::extractText(way, bytes);
    }
    if (!text) return FileScan{};

    std::vector<Detection> detections = Detectors::detect(text->text, fileName, text->fromImage);
    if (detections.empty()) return FileScan{};
    const Detectors::Lines lines = Detectors::splitLines(text->text);
    const auto lineAt = [&](int k) { return lines[size_t(k)]; };
    const FoundPieces pieces(detections, fileName, &lines);
    const bool code = !text->fromImage && codeFiles::readsAsCode(fileName, text->text);
    const passwordPlaces::NamedPlaces places([&](int k) { return lines[size_t(k - 1)]; }, int(lines.size()),
                                             passwordPlaces::holdsSeparatedValues(fileName.toStdString()),
                                             passwordPlaces::nestingOf(fileName, code));

    ShownLines shown(int(lines.size()), lineAt, pieces, places);
    const std::vector<int> occurrences = Detection::occurrences(detections);
    QList<ScanCandidate> out;
    for (size_t k = 0; k < detections.size(); ++k) {
        const Detection& d = detections[k];
        Labels labels = d.labels;
        if (text->fromImage) labels.insert(QStringLiteral("source"), QStringLiteral("ocr"));
        out.append(ScanCandidate(path, d.line, d.lineCount, d.kind, d.rendering(), labels, shown.of(d),
                                 suggestName(d.kind, d.labels, path, home_), occurrences[k]));
    }
    for (Detection& d : detections) d.labels.clear();
    detections.insert(detections.end(), pieces.widened().begin(), pieces.widened().end());
    return FileScan{std::move(out), std::move(detections)};
}

QString Scanner::redactedContext(const QStringList& lines, const Detection& detection, const std::vector<Detection>& allDetections)
{
    std::vector<QByteArray> utf8;
    utf8.reserve(size_t(lines.size()));
    for (const QString& line : lines) utf8.push_back(line.toUtf8());
    const auto lineAt = [&](int k) { return std::string_view(utf8[size_t(k)].constData(), size_t(utf8[size_t(k)].size())); };
    const passwordPlaces::NamedPlaces places([&](int k) { return lineAt(k - 1); }, int(lines.size()), false);
    const FoundPieces pieces(allDetections);
    ShownLines shown(int(lines.size()), lineAt, pieces, places);
    return secretShapes::masked(shown.of(detection));
}

}  // namespace vemra
