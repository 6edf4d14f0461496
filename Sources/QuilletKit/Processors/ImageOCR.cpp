/*
 * Joins the recognizer's lines with newlines, in the order they come, and throws noRecognizedText
 * when the result is empty, whether no lines or just empty ones arrived.
 */
#include "Core/QuilletError.h"
#include "Processors/DocumentTasks.h"
#include "Processors/TextRecognizer.h"

namespace Quillet::DocumentTasks {

std::string recognizedText(TextRecognizer& recognizer, const ImageProcessor::Image& image)
{
    std::string text;
    for (const auto& line : recognizer.lines(image)) {
        if (!text.empty())
            text += '\n';
        text += line.text;
    }
    if (text.empty())
        throw QuilletError(QuilletError::Code::noRecognizedText, "no text in the image");
    return text;
}

} // namespace Quillet::DocumentTasks
