/*
 * Runs one tesseract engine over pictures and returns each text line with its box. The constructor
 * checks the data files, silences the engine and loads it; lines then hands over packed RGB
 * pixels, recognises them and walks the results. The loaded engine is shared by successive calls.
 */
#include "Processors/TextRecognizer.h"

#include <system_error>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"

namespace Quillet {

namespace {

using Code = QuilletError::Code;

// The constructor's file check spells out the same two languages, so a change here needs one
// there.
constexpr const char* languages = "spa+eng";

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

std::vector<TextRecognizer::Line> TextRecognizer::lines(const ImageProcessor::Image& image)
{
    std::vector<Line> found;
    try {
        // Drops any alpha band and puts the pixels in one block without row padding, so a row 100
        // pixels wide takes 300 bytes.
        const vips::VImage rgb = image.pixels().extract_band(0, vips::VImage::option()->set("n", 3)).copy_memory();
        m_engine->SetImage(
            static_cast<const unsigned char*>(rgb.data()), rgb.width(), rgb.height(), 3, rgb.width() * 3);
        if (m_engine->Recognize(nullptr) != 0)
            throw QuilletError(Code::outputFailed, "recognition failed");
        std::unique_ptr<tesseract::ResultIterator> line(m_engine->GetIterator());
        if (!line)
            return found;
        // The iterator already stands on the first line; a continue below still runs the Next in
        // the loop's condition.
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
            // The box arrives as edges: left 10 and right 110 become a width of 100.
            found.push_back(Line{trimmed, static_cast<double>(left), static_cast<double>(top),
                static_cast<double>(right - left), static_cast<double>(bottom - top)});
        } while (line->Next(tesseract::RIL_TEXTLINE));
        // Frees this picture's results but keeps the language data loaded for the next call.
        m_engine->Clear();
    } catch (const QuilletError&) {
        m_engine->Clear();
        throw;
    } catch (const std::exception& error) {
        m_engine->Clear();
        throw QuilletError(Code::outputFailed, error.what());
    }
    return found;
}

} // namespace Quillet
