/*
 * Extracts text from a PDF or an image inside the helper process. pdf joins Poppler's text layer
 * of every page with newlines and falls back to OCR of rendered pages only when that layer is too
 * thin and readImages is set. image goes straight to OCR.
 */
#include "DocumentText.h"

#include "Characters.h"
#include "OCR.h"
#include "core/Text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>

namespace vemra::DocumentText {

namespace {

void quiet(const std::string&, void*) {}

QString fromUstring(const poppler::ustring& s)
{
    const poppler::byte_array utf8 = s.to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace

std::optional<Result> pdf(QByteArrayView data, bool readImages)
{
    poppler::set_debug_error_function(quiet, nullptr);
    // Poppler's loader takes the length as an int, so larger inputs are refused before the cast.
    if (data.size() > 0x7FFFFFFF) return std::nullopt;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(data.data(), int(data.size())));
    if (!document || document->is_locked()) return std::nullopt;
    QStringList pages;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        // A page that cannot be created still contributes an empty string, keeping one newline per
        // page.
        pages.append(page ? fromUstring(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)) : QString());
    }
    const QString layer = pages.join(u'\n');
    if (characters::count(text::trimmedWhitespaceAndNewlines(layer)) >= 20) return Result{layer, false};
    if (!readImages) return std::nullopt;
    const auto recognised = OCR::textOfPDF(*document);
    if (!recognised) return std::nullopt;
    return Result{*recognised, true};
}

std::optional<Result> image(QByteArrayView data)
{
    const auto recognised = OCR::textOfImage(data);
    if (!recognised) return std::nullopt;
    return Result{*recognised, true};
}

}  // namespace vemra::DocumentText
