/*
 * Turns images and PDF pages into text with Tesseract. decodeImage decodes bytes with libheif or
 * Qt's image readers after checking the pixel count. textOfImage upscales small images, textOfPDF
 * renders pages with Poppler, and both hand a QImage to text, which flattens it to grey,
 * recognises it line by line and passes the line boxes to lines to rebuild reading order. The
 * engine is created once per thread and reused for later calls on that thread.
 */
#include "OCR.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <libheif/heif.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vemra::OCR {

// Rebuilds reading order from boxes in normalised coordinates with y growing upwards: sorting by
// middle in descending order puts the top first. A block joins the current row when its middle
// lies within 0.6 of the taller box height from the row's first block. For example, a first block
// with middle 0.80 and height 0.05 and a block with middle 0.78 and height 0.04 give 0.02 < 0.03,
// so they share a row.
QStringList lines(std::vector<Block> blocks)
{
    auto middle = [](const Block& b) { return b.box.y() + b.box.height() / 2; };
    std::stable_sort(blocks.begin(), blocks.end(), [&](const Block& a, const Block& b) { return middle(a) > middle(b); });
    std::vector<std::vector<Block>> rows;
    for (Block& block : blocks) {
        if (!rows.empty()) {
            const Block& first = rows.back().front();
            const double dy = std::fabs(middle(first) - middle(block));
            const double tolerance = 0.6 * std::max(first.box.height(), block.box.height());
            if (dy < tolerance) {
                rows.back().push_back(std::move(block));
                continue;
            }
        }
        rows.push_back({std::move(block)});
    }
    QStringList out;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const Block& a, const Block& b) { return a.box.x() < b.box.x(); });
        QStringList texts;
        for (const Block& b : row) texts.append(b.text);
        out.append(texts.join(u' '));
    }
    return out;
}

// Scales so the longest side reaches about 2400 pixels: a longest side of 800 gives 3 and 1200
// gives 2. A side of 1500 gives 1, since 2400/1500 is 1, and anything above 1599 or not positive
// stays at 1.
int upscaleFactor(int width, int height)
{
    const int longest = std::max(width, height);
    if (longest > 1599 || longest <= 0) return 1;
    const int factor = 2400 / longest;
    return factor < 2 ? 1 : factor;
}

QImage upscaled(const QImage& image)
{
    const int factor = upscaleFactor(image.width(), image.height());
    if (factor == 1) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(image.width() * factor, image.height() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out.isNull() ? image : out;
}

namespace {

tesseract::TessBaseAPI* engine()
{
    struct Holder {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        bool ready = false;
        Holder()
        {
            api = std::make_unique<tesseract::TessBaseAPI>();
            // Dictionaries off: the text is passwords and tokens, not words.
            std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
            std::vector<std::string> values{"0", "0"};
            ready = api->Init(nullptr, "eng+nld", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
            if (ready) api->SetPageSegMode(tesseract::PSM_AUTO);
        }
        ~Holder()
        {
            if (api) api->End();
        }
    };
    // thread_local gives each thread its own engine, initialised on first use there; a failed Init
    // is kept, so that thread gets nullptr on every later call.
    thread_local Holder holder;
    return holder.ready ? holder.api.get() : nullptr;
}

// Grey on white: transparent areas read as paper, not as black.
QImage forRecognition(const QImage& image)
{
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace

std::optional<QString> text(const QImage& image)
{
    tesseract::TessBaseAPI* api = engine();
    if (!api || image.isNull()) return std::nullopt;
    const QImage grey = forRecognition(image);
    const double w = grey.width(), h = grey.height();
    // Always one byte per pixel, since forRecognition returns Grayscale8; the resolution is fixed
    // at 300 whatever the source was.
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api->SetSourceResolution(300);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return std::nullopt;
    }
    std::vector<Block> blocks;
    bool anyPiece = false;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            // Set for any line at all, even one with empty text, so a page whose lines are all
            // empty yields an empty string rather than nothing.
            anyPiece = true;
            std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            const QString pieceText = raw ? QString::fromUtf8(raw.get()).trimmed() : QString();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (pieceText.isEmpty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            // Tesseract counts y downwards from the top; the line builder upwards from the bottom.
            blocks.push_back(Block{pieceText, QRectF(left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h)});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    if (!anyPiece) return std::nullopt;
    return lines(std::move(blocks)).join(u'\n');
}

namespace {

std::optional<QImage> decodeHeif(QByteArrayView data)
{
    heif_context* context = heif_context_alloc();
    if (!context) return std::nullopt;
    std::unique_ptr<heif_context, void (*)(heif_context*)> guard(context, heif_context_free);
    // Reading without a copy leaves data borrowed by the context, which is freed at the end of
    // this function while data is still alive.
    if (heif_context_read_from_memory_without_copy(context, data.data(), size_t(data.size()), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handleGuard(handle, heif_image_handle_release);
    const qint64 width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0 || width * height > maximumPixels) return std::nullopt;
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> imageGuard(image, heif_image_release);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!pixels) return std::nullopt;
    // The copy detaches the pixels from the heif image, which is released on return.
    return QImage(pixels, int(width), int(height), stride, QImage::Format_RGB888).copy();
}

bool looksLikeHeif(QByteArrayView data)
{
    // Bytes 4 to 7 hold the box type of an ISO base media file; libheif then judges at most the
    // first 64 bytes.
    return data.size() >= 12 && data.sliced(4, 4) == QByteArrayView("ftyp") &&
           heif_check_filetype(reinterpret_cast<const uint8_t*>(data.data()), int(std::min<qsizetype>(data.size(), 64))) !=
               heif_filetype_no;
}

}  // namespace

std::optional<QImage> decodeImage(QByteArrayView data)
{
    if (looksLikeHeif(data)) return decodeHeif(data);
    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The limit is process-wide and in megabytes: maximumPixels at four bytes per pixel, converted
    // to whole megabytes, plus one.
    QImageReader::setAllocationLimit(int(maximumPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();  // from the header, before any pixel is decoded
    if (!size.isValid() || qint64(size.width()) * size.height() > maximumPixels) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

std::optional<QString> textOfImage(QByteArrayView data)
{
    const auto image = decodeImage(data);
    if (!image) return std::nullopt;
    if (image->width() < minimumWidth || image->height() < minimumHeight) return std::nullopt;
    return text(upscaled(*image));
}

std::optional<QString> textOfPDF(const poppler::document& document)
{
    const int pages = std::min(document.pages(), maximumPDFPages);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    QStringList kept;
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(document.create_page(i));
        if (!page) continue;
        const poppler::rectf box = page->page_rect(poppler::media_box);
        const double width = box.width(), height = box.height();
        // The scale fits the page to 2200 pixels wide at 72 points per inch and never goes below
        // 1. An A4 width of 595 points gives about 3.70, which renders at about 266 dpi.
        const double scale = width <= 1 ? 2200 : std::max(1.0, 2200 / width);
        const double pixels = std::ceil(width * scale) * std::ceil(height * scale);
        // The pixel count is estimated from the box before rendering, so an oversized page is
        // skipped without being drawn; a page with a zero or negative size is skipped too.
        if (!(width > 0 && height > 0) || pixels > double(maximumPixels)) continue;
        const poppler::image rendered = renderer.render_page(page.get(), 72 * scale, 72 * scale);
        if (!rendered.is_valid()) continue;
        // The QImage wraps Poppler's buffer without copying, so rendered must outlive the call to
        // text below.
        const QImage image(reinterpret_cast<const uchar*>(rendered.const_data()), rendered.width(), rendered.height(),
                           rendered.bytes_per_row(), QImage::Format_Grayscale8);
        const auto recognised = text(image);
        if (recognised && !recognised->isEmpty()) kept.append(*recognised);
    }
    if (kept.isEmpty()) return std::nullopt;
    return kept.join(u'\n');
}

}  // namespace vemra::OCR
