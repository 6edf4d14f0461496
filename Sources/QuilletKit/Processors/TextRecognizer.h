#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "Processors/VipsImage.h"

namespace tesseract {
class TessBaseAPI;
}

namespace Quillet {

// Reads English and Spanish text lines from pictures with tesseract's LSTM engine. One recogniser
// holds one engine for a whole run; it is used by one thread at a time, runs single-threaded and
// writes no log file. Throws QuilletError, or CancellationError once its stop is requested.
class TextRecognizer
{
public:
    // One recognised line: its text (UTF-8, never empty) and its box in pixels, origin at the top left.
    struct Line
    {
        std::string text;
        double left = 0;
        double top = 0;
        double width = 0;
        double height = 0;
    };

    // Where this computer keeps tesseract's language data.
    static std::filesystem::path systemDataFolder();

    // Loads the Spanish and English data from `dataFolder` ("spa+eng": that order read accents best).
    // Throws ocrUnavailable when either language's data is missing or does not load.
    explicit TextRecognizer(const std::filesystem::path& dataFolder = systemDataFolder());
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // The text lines of `image`, made at `dpi` pixels per inch (0 when unknown: tesseract then
    // estimates it), in reading order; empty when it shows no text. Transparent areas read as white;
    // a picture whose text is small or not found is read again enlarged up to 3 times (to at most
    // 16,000,000 pixels), the boxes still in `image`'s pixels. Throws outputFailed when recognition
    // fails. tesseract asks after each word whether `stop` is requested.
    std::vector<Line> lines(const ImageProcessor::Image& image, int dpi = 0, std::stop_token stop = {});

private:
    // One reading of 8-bit RGB pixels; boxes are divided by `scale`.
    std::vector<Line> recognise(const vips::VImage& rgb, int dpi, double scale, const std::stop_token& stop);

    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
};

} // namespace Quillet
