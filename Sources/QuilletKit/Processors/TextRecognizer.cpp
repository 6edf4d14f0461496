#include "Processors/TextRecognizer.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <dlfcn.h>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Processors/PDFTasks.h"

namespace Quillet {

namespace {

using Code = QuilletError::Code;

// The constructor's file check spells out the same two languages, so a change here needs one
// there.
constexpr const char* languages = "spa+eng";

// tesseract misreads or misses text whose lines are shorter than this in pixels, as screenshots and
// pages rendered small show it; such pictures are read again enlarged.
constexpr double smallLineHeight = 16;
constexpr double readableLineHeight = 32;
constexpr double largestEnlargement = 3;
// The standard deviation of the pixel values below which a picture is one plain colour.
constexpr double plainDeviation = 1;
// Small text comes in small pictures (a screenshot, a page rendered at screen size); a large picture
// enlarged would take tesseract several times the memory and time for nothing.
constexpr double largestEnlargedPixels = 16'000'000;

// tesseract parallelises with OpenMP and asks for fixed team sizes, which on a busy computer makes
// recognition several times slower, not faster. No parallel level may be active, the same as
// OMP_THREAD_LIMIT=1; the setting is reached through the OpenMP runtime tesseract itself loaded
// (this library does not link it) and no other part of the library uses OpenMP.
void recogniseOnThisThreadOnly()
{
    using SetLevels = void (*)(int);
    if (auto* set = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set(0);
}

// Opaque 8-bit RGB: transparent areas become white, as a viewer shows them.
vips::VImage opaqueRGB(const ImageProcessor::Image& image)
{
    vips::VImage pixels = image.pixels();
    if (image.hasAlpha())
        pixels = pixels.flatten(vips::VImage::option()->set("background", 255.0)).cast(VIPS_FORMAT_UCHAR);
    return pixels.extract_band(0, vips::VImage::option()->set("n", 3));
}

// How much to enlarge a picture whose first reading gave `found`: 1 when its lines are tall enough.
double enlargement(const std::vector<TextRecognizer::Line>& found, const vips::VImage& pixels)
{
    double factor = largestEnlargement;
    if (found.empty()) {
        if (pixels.deviate() < plainDeviation)
            return 1; // one plain colour: nothing to find at any size
    } else {
        std::vector<double> heights;
        for (const auto& line : found)
            heights.push_back(line.height);
        const auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
        std::nth_element(heights.begin(), middle, heights.end());
        if (*middle >= smallLineHeight)
            return 1;
        factor = std::clamp(readableLineHeight / *middle, 2.0, largestEnlargement);
    }
    const double area = static_cast<double>(pixels.width()) * static_cast<double>(pixels.height());
    factor = std::min(factor, std::sqrt(largestEnlargedPixels / area));
    return factor >= 1.5 ? factor : 1;
}

} // namespace

std::filesystem::path TextRecognizer::systemDataFolder()
{
    return "/usr/share/tesseract-ocr/5/tessdata";
}

TextRecognizer::TextRecognizer(const std::filesystem::path& dataFolder)
    : m_engine(std::make_unique<tesseract::TessBaseAPI>())
{
    std::error_code error;
    for (const char* language : {"spa", "eng"}) {
        // The error_code overload makes an unreadable folder count as a missing file instead of
        // throwing a filesystem error.
        if (!std::filesystem::is_regular_file(dataFolder / (std::string(language) + ".traineddata"), error))
            throw QuilletError(Code::ocrUnavailable, std::string("no recognition data for ") + language);
    }
    // Before Init, so that loading writes nothing either.
    m_engine->SetVariable("debug_file", "/dev/null");
    if (m_engine->Init(dataFolder.c_str(), languages, tesseract::OEM_LSTM_ONLY) != 0)
        throw QuilletError(Code::ocrUnavailable, "recognition data does not load");
    m_engine->SetPageSegMode(tesseract::PSM_AUTO);
}

// Defined here because the header only forward-declares the engine, and unique_ptr needs the
// complete type to delete it.
TextRecognizer::~TextRecognizer()
{
    m_engine->End();
}

std::vector<TextRecognizer::Line>
TextRecognizer::lines(const ImageProcessor::Image& image, int dpi, std::stop_token stop)
{
    return PDFTasks::readingPDF(
        [&] {
            const vips::VImage rgb = opaqueRGB(image).copy_memory();
            std::vector<Line> found = recognise(rgb, dpi, 1, stop);
            const double factor = enlargement(found, rgb);
            if (factor > 1) {
                const vips::VImage larger
                    = rgb.resize(factor, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)).copy_memory();
                const double scale = static_cast<double>(larger.width()) / static_cast<double>(rgb.width());
                std::vector<Line> again = recognise(larger, static_cast<int>(std::lround(dpi * scale)), scale, stop);
                if (!again.empty())
                    found = std::move(again);
            }
            return found;
        },
        Code::outputFailed);
}

std::vector<TextRecognizer::Line>
TextRecognizer::recognise(const vips::VImage& rgb, int dpi, double scale, const std::stop_token& stop)
{
    std::vector<Line> found;
    try {
        recogniseOnThisThreadOnly();
        m_engine->SetImage(
            static_cast<const unsigned char*>(rgb.data()), rgb.width(), rgb.height(), 3, rgb.width() * 3);
        if (dpi > 0)
            m_engine->SetSourceResolution(dpi);
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = [](void* token, int) { return static_cast<const std::stop_token*>(token)->stop_requested(); };
        monitor.cancel_this = const_cast<std::stop_token*>(&stop);
        const int failed = m_engine->Recognize(&monitor);
        // A cancelled reading ends as a failed one.
        throwIfStopRequested(stop);
        if (failed != 0)
            throw QuilletError(Code::outputFailed, "recognition failed");
        std::unique_ptr<tesseract::ResultIterator> line(m_engine->GetIterator());
        if (line) {
            do {
                std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
                int left = 0;
                int top = 0;
                int right = 0;
                int bottom = 0;
                if (!text || !line->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                const std::string trimmed(UnicodeText::trimmingWhitespaceAndNewlines(text.get()));
                if (trimmed.empty() || right <= left || bottom <= top)
                    continue;
                found.push_back(
                    Line{trimmed, left / scale, top / scale, (right - left) / scale, (bottom - top) / scale});
            } while (line->Next(tesseract::RIL_TEXTLINE));
        }
        m_engine->Clear();
    } catch (...) {
        m_engine->Clear();
        throw;
    }
    return found;
}

} // namespace Quillet
