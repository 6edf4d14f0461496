#include "Processors/ImageProcessor.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Files/SafeNames.h"
#include "Processors/ByteCountFormatter.h"
#include "Processors/ImageOperations.h"

namespace Quillet::ImageProcessor {

namespace {

using Code = QuilletError::Code;

// Tasks without a quality setting of their own.
constexpr double defaultQuality = 0.85;

struct Output
{
    std::vector<std::byte> bytes;
    std::string_view extension;
};

Output encoded(const Image& image)
{
    return Output{encode(image, ImageFormat::png, defaultQuality), "png"};
}

// Tasks that write each input once stream it through decodeAndEncode; the others need the
// decoded picture whole.
Output processed(std::span<const std::byte> data, const ImageOptions& options)
{
    return std::visit(
        Overloaded{
            [&](const ImageOptions::Convert& convert) {
                // The extension is the format's name.
                return Output{decodeAndEncode(data, maximumSide, convert.format, convert.quality).bytes,
                    rawValue(convert.format)};
            },
            [&](const ImageOptions::Compress& compress) {
                return Output{decodeAndEncode(data, maximumSide, ImageFormat::jpeg, compress.quality).bytes, "jpeg"};
            },
            [&](const ImageOptions::Crop& crop) {
                return encoded(cropped(decode(data, maximumSide), crop.insetPercent));
            },
            [&](const ImageOptions::Transform& turn) {
                return encoded(transform(decode(data, maximumSide), turn.transform));
            },
            [&](const ImageOptions::Watermark& watermark) {
                return encoded(watermarked(decode(data, maximumSide), watermark.text));
            },
            // Nothing of the source reaches the encoder: the decoded image carries no metadata.
            [&](const ImageOptions::RemoveMetadata&) {
                return Output{decodeAndEncode(data, maximumSide, ImageFormat::png, defaultQuality).bytes, "png"};
            },
            [&](const ImageOptions::Inspect&) {
                return Output{inspectionReport(data), "json"};
            },
            [&](const ImageOptions::ContactSheet&) -> Output {
                throw QuilletError(Code::invalidOptions, "a contact sheet is not made per input");
            },
        },
        options.value);
}

} // namespace

std::string name(const std::filesystem::path& input, std::int64_t index, std::string_view extension)
{
    return SafeNames::numberedOutput(static_cast<std::size_t>(index + 1), input, "." + std::string(extension), "Image",
        60, UnicodeText::Measure::scalars);
}

std::string run(const JobRequest& request,
    const ImageOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    if (std::holds_alternative<ImageOptions::ContactSheet>(options.value))
        return contactSheet(request, transaction, progress, stop);

    const auto count = static_cast<std::int64_t>(request.inputs.size());
    std::int64_t inputBytes = 0;
    std::int64_t outputBytes = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        throwIfStopRequested(stop);
        const auto& input = request.inputs[static_cast<std::size_t>(i)];
        // The input and its output live only in this scope: one image at a time is held.
        {
            const auto data = FileSafety::read(input, FileSafety::maximumInputBytes, stop);
            inputBytes += static_cast<std::int64_t>(data.size());
            const Output output = processed(data, options);
            outputBytes += static_cast<std::int64_t>(output.bytes.size());
            transaction.write(output.bytes, name(input, i, output.extension), stop);
        }
        if (progress)
            progress(JobProgress{static_cast<double>(i + 1) * 0.9 / static_cast<double>(count),
                CountedSentences::imageProgress(i + 1, count)});
    }
    return CountedSentences::verifiedImageCopies(
        count, ByteCountFormatter::fileStyle(inputBytes), ByteCountFormatter::fileStyle(outputBytes));
}

} // namespace Quillet::ImageProcessor
