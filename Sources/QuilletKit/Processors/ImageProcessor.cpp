#include "Processors/ImageProcessor.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Files/SafeNames.h"
#include "Processors/ByteCountFormatter.h"
#include "Processors/ImageOperations.h"
#include "Processors/InputReading.h"
#include "Processors/OrderedWork.h"

namespace Quillet::ImageProcessor {

namespace {

using Code = QuilletError::Code;

// Tasks without a quality setting of their own.
constexpr double defaultQuality = 0.85;

// The extension is a view without its dot. It owns no characters, so it must refer to text that
// outlives the Output, as the literals below do.
struct Output
{
    std::vector<std::byte> bytes;
    std::string_view extension;
};

// PNG is lossless and keeps alpha, so a crop, turn or watermark costs no quality; the quality
// argument has no effect here.
Output encoded(const Image& image)
{
    return Output{encode(image, ImageFormat::png, defaultQuality), "png"};
}

// Tasks that write each input once stream it through decodeAndEncode; the others need the
// decoded picture whole.
Output processed(std::span<const std::byte> data, const ImageOptions& options)
{
    // There is no catch-all handler, so a new alternative in the variant stops the build until it
    // is handled here.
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
                // run diverts contact sheets before its loop, so this is reached only if that
                // check is lost.
                throw QuilletError(Code::invalidOptions, "a contact sheet is not made per input");
            },
        },
        options.value);
}

// What the inputs in hand may hold at once while several are worked on side by side.
constexpr std::int64_t memoryBudget = 256'000'000;

// The tasks that hold an input's decoded picture whole; the others stream it into the encoder.
bool holdsDecodedImage(const ImageOptions& options)
{
    return std::holds_alternative<ImageOptions::Crop>(options.value)
        || std::holds_alternative<ImageOptions::Transform>(options.value)
        || std::holds_alternative<ImageOptions::Watermark>(options.value);
}

// What decoding the input holds besides its bytes: four bytes a pixel for the picture or what
// streams into the encoder, twice that when the picture is held whole and then encoded. Nothing
// for data that is no admitted picture: processing refuses it.
std::int64_t pixelBytes(std::span<const std::byte> data, bool decodesWhole)
{
    try {
        const ImageSource found = source(data);
        return found.width * found.height * 4 * (decodesWhole ? 2 : 1);
    } catch (const QuilletError&) {
        return 0;
    }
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
    const bool decodesWhole = holdsDecodedImage(options);
    struct Done
    {
        Output output;
        std::int64_t inputBytes = 0;
    };
    const std::int64_t lanes = OrderedWork::lanes(count);
    OrderedWork::inOrder<Done>(
        count, lanes, memoryBudget, stop,
        [&](std::int64_t index, const OrderedWork::Reserve& reserve) {
            const auto& input = request.inputs[static_cast<std::size_t>(index)];
            // Alone, an input has nothing to wait for: it is not weighed.
            if (lanes > 1)
                reserve(InputReading::sizeHint(input));
            // The input lives only in this scope: only its output is kept until it is written.
            const auto data = FileSafety::read(input, FileSafety::maximumInputBytes, stop);
            if (lanes > 1)
                reserve(pixelBytes(data, decodesWhole));
            return Done{processed(data, options), static_cast<std::int64_t>(data.size())};
        },
        [&](std::int64_t index, Done done) {
            inputBytes += done.inputBytes;
            outputBytes += static_cast<std::int64_t>(done.output.bytes.size());
            transaction.write(done.output.bytes,
                name(request.inputs[static_cast<std::size_t>(index)], index, done.output.extension), stop);
            if (progress)
                progress(JobProgress{static_cast<double>(index + 1) * 0.9 / static_cast<double>(count),
                    CountedSentences::imageProgress(index + 1, count)});
        });
    return CountedSentences::verifiedImageCopies(
        count, ByteCountFormatter::fileStyle(inputBytes), ByteCountFormatter::fileStyle(outputBytes));
}

} // namespace Quillet::ImageProcessor
