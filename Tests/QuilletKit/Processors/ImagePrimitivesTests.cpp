#include "Processors/VipsImage.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Core/QuilletError.h"
#include "Processors/VipsRuntime.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/PDFFixtures.h"
#include "Support/TemporaryDirectory.h"

namespace Quillet {
// Found by argument lookup, so a failing row names its format.
void PrintTo(ImageFormat format, std::ostream* out)
{
    *out << rawValue(format);
}
} // namespace Quillet

namespace {

using namespace Quillet;
using namespace Quillet::ImageProcessor;
namespace Fixtures = QuilletTest::ImageFixtures;
using Bytes = std::vector<std::byte>;
using Code = QuilletError::Code;

// Passes only when the call throws a QuilletError with this code and the code's standard
// description. The detail text is printed on a mismatch but is not itself checked. Another
// exception type is not caught here and fails the test through gtest.
void expectError(Code code, const std::function<void()>& call)
{
    try {
        call();
        ADD_FAILURE() << "no error thrown";
    } catch (const QuilletError& error) {
        EXPECT_EQ(error.code(), code) << error.detail();
        EXPECT_EQ(error.description(), QuilletError::message(code));
    }
}

// Returns one number per band, counted from the top left corner of the image. Index 3 exists only
// when the image has an alpha band, so callers check or know that before reading it.
std::vector<double> pixel(const Image& image, int x, int y)
{
    return image.pixels().getpoint(x, y);
}

// The limits are wide because these helpers also judge pixels that went through JPEG or HEIC,
// where pure colours shift a little. Alpha is ignored.
bool isRed(const std::vector<double>& p)
{
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}
bool isBlue(const std::vector<double>& p)
{
    return p[0] < 60 && p[1] < 60 && p[2] > 200;
}

bool contains(const Bytes& bytes, std::string_view text)
{
    const auto* first = reinterpret_cast<const char*>(bytes.data());
    // The view is given an explicit length, so the search carries on past zero bytes, which binary
    // image data is full of.
    return std::string_view(first, bytes.size()).find(text) != std::string_view::npos;
}

struct SourceCase
{
    // The name becomes part of the gtest test name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    std::string name;
    // A function rather than ready bytes, so the fixture is built when its row runs and not while
    // the tables are set up at program start.
    std::function<Bytes()> make;
    std::optional<SourceType> admitted; // nullopt: invalidImage

    friend void PrintTo(const SourceCase& row, std::ostream* out) { *out << row.name; }
};

class SourceAdmission : public testing::TestWithParam<SourceCase>
{
};

TEST_P(SourceAdmission, admitsOnlySingleImagesOfTheFourTypes)
{
    const SourceCase& row = GetParam();
    const Bytes data = row.make();
    if (row.admitted) {
        EXPECT_EQ(source(data).type, *row.admitted);
    } else {
        // Both entry points must refuse. Checking source alone would miss a decode that accepts an
        // image source turns away.
        expectError(Code::invalidImage, [&] { source(data); });
        expectError(Code::invalidImage, [&] { decode(data, 600); });
    }
}

// Several refused rows look much like an accepted type: an animated PNG starts as an ordinary PNG,
// and AVIF shares its container format with HEIC. The last row keeps just the 8 signature bytes of
// a PNG, so the type can be recognised but there is no header to read a size from.
INSTANTIATE_TEST_SUITE_P(ImagePrimitives,
    SourceAdmission,
    testing::Values(SourceCase{"png", [] { return Fixtures::png(30, 10); }, SourceType::png},
        SourceCase{"jpeg", Fixtures::jpeg, SourceType::jpeg},
        SourceCase{"heic", Fixtures::heic, SourceType::heic},
        SourceCase{"tiff", Fixtures::tiff, SourceType::tiff},
        SourceCase{"twoImageTIFF", Fixtures::twoImageTIFF, std::nullopt},
        SourceCase{"twoImageHEIC", Fixtures::twoImageHEIC, std::nullopt},
        SourceCase{"animatedPNG", Fixtures::animatedPNG, std::nullopt},
        SourceCase{"avif", Fixtures::avif, std::nullopt},
        SourceCase{"gif", Fixtures::gif, std::nullopt},
        SourceCase{"webp", Fixtures::webp, std::nullopt},
        SourceCase{"svg", Fixtures::svg, std::nullopt},
        SourceCase{"bmp", Fixtures::bmp, std::nullopt},
        SourceCase{"pdf", [] { return QuilletTest::PDFFixtures::letterPages(1); }, std::nullopt},
        SourceCase{"empty", [] { return Bytes{}; }, std::nullopt},
        SourceCase{"pngSignatureOnly", [] { return Fixtures::truncated(Fixtures::png(30, 10), 8); }, std::nullopt}),
    [](const testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

struct SizeCase
{
    std::string name;
    std::int64_t width;
    std::int64_t height;
    bool admitted;

    friend void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }
};

class PixelCaps : public testing::TestWithParam<SizeCase>
{
};

TEST_P(PixelCaps, areExact)
{
    // The size limits are inclusive, so the rows sit on each limit and one step past it.
    const SizeCase& row = GetParam();
    const Bytes data = Fixtures::png(row.width, row.height);
    if (row.admitted) {
        const ImageSource found = source(data);
        EXPECT_EQ(found.width, row.width);
        EXPECT_EQ(found.height, row.height);
    } else {
        expectError(Code::invalidImage, [&] { source(data); });
    }
}

// Two separate limits are at work. 40,000 x 1,000 and 8,000 x 5,000 both make exactly 40,000,000
// pixels and pass, while 8,000 x 5,001 makes 40,008,000 and fails on area alone. 40,001 x 1 is a
// tiny area, so only the limit on a side can refuse it.
INSTANTIATE_TEST_SUITE_P(ImagePrimitives,
    PixelCaps,
    testing::Values(SizeCase{"widestSide", 40'000, 1'000, true},
        SizeCase{"tallestSide", 1'000, 40'000, true},
        SizeCase{"sideOverByOne", 40'001, 1, false},
        SizeCase{"heightOverByOne", 1, 40'001, false},
        SizeCase{"areaAtLimit", 8'000, 5'000, true},
        SizeCase{"areaOverByOneRow", 8'000, 5'001, false},
        SizeCase{"onePixel", 1, 1, true}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// So that the refusals above are for the reason named, not for unreadable fixtures.
TEST(ImagePrimitives, refusedFixturesAreReadableImages)
{
    // The loop calls vips directly, with no ImageProcessor call before it that might have started
    // the library.
    startVips();
    for (const auto& make : {Fixtures::animatedPNG, Fixtures::twoImageTIFF, Fixtures::twoImageHEIC, Fixtures::avif,
             Fixtures::gif, Fixtures::webp}) {
        const Bytes data = make();
        // The vips image reads from data without copying it, so data has to stay alive for the
        // whole expression.
        EXPECT_GT(vips::VImage::new_from_buffer(data.data(), data.size(), "").width(), 0);
    }
}

TEST(ImagePrimitives, fullSizeDecodeKeepsTheLargestAcceptedImage)
{
    // The edge equals the longer side, so nothing may be shrunk; a wrong rounding here would lose
    // a row or column.
    const Image image = decode(Fixtures::png(40'000, 1'000), 40'000);
    EXPECT_EQ(image.width(), 40'000);
    EXPECT_EQ(image.height(), 1'000);
}

struct OrientationCase
{
    std::string name;
    std::function<Bytes()> make;

    friend void PrintTo(const OrientationCase& row, std::ostream* out) { *out << row.name; }
};

class Orientation : public testing::TestWithParam<OrientationCase>
{
};

// Stored 40 x 20 with red on the left; orientation 6 turns it clockwise, putting red on top.
TEST_P(Orientation, isAppliedExactlyOnce)
{
    // An edge of 40,000 rules out shrinking, so the coordinates below are those of the picture
    // itself. The size is asserted first because the pixel reads depend on it.
    const Image upright = decode(GetParam().make(), 40'000);
    ASSERT_EQ(upright.width(), 20);
    ASSERT_EQ(upright.height(), 40);
    EXPECT_TRUE(isRed(pixel(upright, 10, 5)));
    // The colours meet at row 20 of 40, so rows 5 and 34 lie well away from the blurred boundary
    // that lossy formats leave.
    EXPECT_TRUE(isBlue(pixel(upright, 10, 34)));

    // The decoded image carries no orientation of its own, so a round trip cannot turn it again.
    const Image again = decode(encode(upright, ImageFormat::png, 0.85), 40'000);
    EXPECT_EQ(again.width(), 20);
    EXPECT_TRUE(isRed(pixel(again, 10, 5)));
}

// The last row states the turn both in the container and in EXIF. Obeying both would turn the
// picture twice and give 40 x 20 in place of 20 x 40.
INSTANTIATE_TEST_SUITE_P(ImagePrimitives,
    Orientation,
    testing::Values(OrientationCase{"jpegExif", Fixtures::orientedPhotoJPEG},
        OrientationCase{"heicContainer", [] { return Fixtures::orientedHEIC(false); }},
        OrientationCase{"heicContainerAndExif", [] { return Fixtures::orientedHEIC(true); }}),
    [](const testing::TestParamInfo<OrientationCase>& info) { return info.param.name; });

struct EdgeCase
{
    std::string name;
    std::int64_t width;
    std::int64_t height;
    std::int64_t edge;
    std::int64_t expectedWidth;
    std::int64_t expectedHeight;

    friend void PrintTo(const EdgeCase& row, std::ostream* out) { *out << row.name; }
};

class DecodeEdge : public testing::TestWithParam<EdgeCase>
{
};

// The edge is a limit on the longer side, whichever that is, and the other side follows in
// proportion. For 400 x 100 with an edge of 200 the factor is 200 / 400 = 0.5, which gives 200 x
// 50.
TEST_P(DecodeEdge, shrinksButNeverEnlarges)
{
    const EdgeCase& row = GetParam();
    const Image image = decode(Fixtures::png(row.width, row.height), row.edge);
    EXPECT_EQ(image.width(), row.expectedWidth);
    EXPECT_EQ(image.height(), row.expectedHeight);
}

INSTANTIATE_TEST_SUITE_P(ImagePrimitives,
    DecodeEdge,
    testing::Values(EdgeCase{"smallImageKeepsItsSize", 30, 10, 600, 30, 10},
        EdgeCase{"landscapeShrinks", 400, 100, 200, 200, 50},
        EdgeCase{"portraitShrinks", 100, 400, 200, 50, 200},
        EdgeCase{"edgeEqualToSide", 300, 200, 300, 300, 200}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

struct PixelFormatCase
{
    std::string name;
    std::function<Bytes()> make;
    // Bands expected after decoding, not in the file: 3 for an opaque image and 4 when there is
    // alpha.
    int bands;

    friend void PrintTo(const PixelFormatCase& row, std::ostream* out) { *out << row.name; }
};

class DecodedPixels : public testing::TestWithParam<PixelFormatCase>
{
};

TEST_P(DecodedPixels, areEightBitSRGB)
{
    const Image image = decode(GetParam().make(), 600);
    EXPECT_EQ(image.pixels().bands(), GetParam().bands);
    EXPECT_EQ(image.pixels().format(), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(image.pixels().interpretation(), VIPS_INTERPRETATION_sRGB);
}

// Builds an image with vips and returns it encoded in the format the suffix selects. The image
// comes as a function so that no vips operation runs before startVips.
Bytes saved(const std::function<vips::VImage()>& make, const char* suffix)
{
    startVips();
    void* data = nullptr;
    std::size_t size = 0;
    make().write_to_buffer(suffix, &data, &size);
    const auto* first = static_cast<const std::byte*>(data);
    // write_to_buffer hands over memory from the GLib allocator, so the bytes are copied out and
    // the buffer goes back through g_free, not delete or free.
    Bytes bytes(first, first + size);
    g_free(data);
    return bytes;
}

// Makes an 8 x 8 image with one band per number in value. cast sets how the numbers are stored,
// and copy only relabels the colour space without converting anything, so the values must already
// suit that interpretation.
vips::VImage constant(std::vector<double> value, VipsInterpretation interpretation, VipsBandFormat format)
{
    return vips::VImage::black(8, 8).new_from_image(value).cast(format).copy(
        vips::VImage::option()->set("interpretation", interpretation));
}

// Grey has to grow to three equal colour bands, and grey with alpha from two bands to four. CMYK
// also has four bands, but all are inks, so it must come out as 3 and not be taken for colour with
// alpha.
INSTANTIATE_TEST_SUITE_P(ImagePrimitives,
    DecodedPixels,
    testing::Values(PixelFormatCase{"grey", [] { return Fixtures::png(8, 8); }, 3},
        PixelFormatCase{"greyWithAlpha",
            [] {
                return saved([] { return constant({90, 128}, VIPS_INTERPRETATION_B_W, VIPS_FORMAT_UCHAR); }, ".png");
            },
            4},
        PixelFormatCase{"sixteenBitRGB",
            [] {
                return saved(
                    [] {
                        return constant({60000, 100, 30000}, VIPS_INTERPRETATION_RGB16, VIPS_FORMAT_USHORT);
                    },
                    ".png");
            },
            3},
        PixelFormatCase{"cmykJPEG",
            [] {
                return saved(
                    [] {
                        return constant({0, 200, 200, 0}, VIPS_INTERPRETATION_CMYK, VIPS_FORMAT_UCHAR);
                    },
                    ".jpg");
            },
            3}),
    [](const testing::TestParamInfo<PixelFormatCase>& info) { return info.param.name; });

TEST(ImagePrimitives, decodeConvertsProfiledColoursToSRGB)
{
    const std::vector<double> colour = pixel(decode(Fixtures::displayP3JPEG(), 600), 2, 2);
    // The margin of 3 levels leaves room for JPEG loss and for rounding in the profile conversion.
    EXPECT_NEAR(colour[0], 218, 3);
    EXPECT_NEAR(colour[1], 0, 3);
    EXPECT_NEAR(colour[2], 27, 3);
}

TEST(ImagePrimitives, jpegShrinkOnLoadRespectsTheEdge)
{
    // JPEG loaders can reduce by 2, 4 or 8 while reading. The upright picture is 20 x 40, so an
    // edge of 10 means a factor of 4 and a result of 5 x 10, with the edge applied to the height.
    const Image image = decode(Fixtures::orientedPhotoJPEG(), 10);
    EXPECT_EQ(image.width(), 5);
    EXPECT_EQ(image.height(), 10);
}

TEST(ImagePrimitives, decodeRefusesDamagedData)
{
    const Bytes photo = Fixtures::orientedPhotoJPEG();
    expectError(Code::invalidImage, [&] { decode(Fixtures::truncated(photo, photo.size() * 2 / 3), 600); });
    const Bytes picture = Fixtures::png(300, 300);
    expectError(Code::invalidImage, [&] { decode(Fixtures::truncated(picture, picture.size() / 2), 600); });
    expectError(Code::invalidImage, [&] { decode(picture, 0); });
    // Damage the header check cannot see: a scan cut short, a chunk whose CRC fails, checksums that
    // fail although every row inflates, a scan that decodes to colour bands, a frame far larger
    // than its scan.
    for (const Bytes& damaged :
        {Fixtures::jpegCutMidScan(), Fixtures::pngWithBadChunk(), Fixtures::pngFailingItsChecks(),
            Fixtures::jpegWithCorruptScan(), Fixtures::jpegClaimingMoreThanItHolds()}) {
        SCOPED_TRACE(damaged.size());
        expectError(Code::invalidImage, [&] { decode(damaged, 40'000); });
        expectError(Code::invalidImage, [&] { decode(damaged, 64); });
        expectError(Code::invalidImage, [&] { decodeAndEncode(damaged, 40'000, ImageFormat::png, 1.0); });
        expectError(Code::invalidImage, [&] { checkedJPEG(damaged); });
    }
    expectError(Code::invalidImage, [&] { checkedJPEG(Fixtures::truncated(photo, photo.size() * 2 / 3)); });
    // Bytes after the end-of-image marker are not damage; a scan with no end is.
    Bytes trailing = Fixtures::jpeg();
    trailing.resize(trailing.size() + 16, std::byte{0x20});
    EXPECT_EQ(decode(trailing, 64).width(), 30);
    EXPECT_EQ(checkedJPEG(trailing).source.width, 30);
    EXPECT_EQ(checkedJPEG(photo).orientation, header(photo).orientation);
    Bytes endless = Fixtures::jpeg();
    endless.resize(endless.size() - 2);
    expectError(Code::invalidImage, [&] { source(endless); });
}

// The PNG's checksums are checked only once its last rows are read, on whichever worker thread
// reads them; vips sometimes reports such a failure as success.
TEST(ImagePrimitives, damageFoundOnADecodingThreadIsNeverLost)
{
    const Bytes damaged = Fixtures::pngFailingItsChecks();
    for (int attempt = 0; attempt < 50; ++attempt) {
        SCOPED_TRACE(attempt);
        expectError(Code::invalidImage, [&] { decode(damaged, 40'000); });
        expectError(Code::invalidImage, [&] { decode(damaged, 600); });
        expectError(Code::invalidImage, [&] { decodeAndEncode(damaged, 40'000, ImageFormat::png, 0.85); });
    }
}

// What `work` writes on standard error.
std::string standardErrorOf(const std::function<void()>& work)
{
    QuilletTest::TemporaryDirectory folder;
    const std::filesystem::path capture = folder.path() / "stderr";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    const Bytes written = QuilletTest::readBytes(capture);
    return std::string(reinterpret_cast<const char*>(written.data()), written.size());
}

// The program writes no log: not vips' warnings about CMYK or damage, nor the decoders' own.
TEST(ImagePrimitives, decodingPrintsNothing)
{
    const std::string printed = standardErrorOf([] {
        EXPECT_EQ(decode(Fixtures::cmykJPEG(), 600).width(), 200);
        for (const Bytes& damaged : {Fixtures::pngFailingItsChecks(), Fixtures::pngWithBadChunk(),
                 Fixtures::jpegClaimingMoreThanItHolds(), Fixtures::jpegCutMidScan()}) {
            expectError(Code::invalidImage, [&] { decodeAndEncode(damaged, 40'000, ImageFormat::png, 0.85); });
        }
    });
    EXPECT_EQ(printed, "");
}

// The HEVC encoder takes up to 16,384 pixels a side; a larger picture fails only once encoded.
TEST(ImagePrimitives, heicOver16384PixelsASideIsTooLarge)
{
    for (auto [width, height] : {std::pair{16'385, 64}, {64, 16'385}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Bytes picture = Fixtures::png(width, height);
        expectError(Code::workloadTooLarge, [&] { decodeAndEncode(picture, 40'000, ImageFormat::heic, 0.8); });
        expectError(Code::workloadTooLarge, [&] { encode(decode(picture, 40'000), ImageFormat::heic, 0.8); });
    }
    EXPECT_EQ(decodeAndEncode(Fixtures::png(16'384, 64), 40'000, ImageFormat::heic, 0.8).width, 16'384);
}

class EncodeFormats : public testing::TestWithParam<ImageFormat>
{
};

// The photograph carries a camera maker, a GPS position, an orientation and an ICC profile.
TEST_P(EncodeFormats, writeNoMetadataAtAll)
{
    const Bytes output = encode(decode(Fixtures::orientedPhotoJPEG(), 40'000), GetParam(), 0.85);
    EXPECT_FALSE(contains(output, Fixtures::cameraMaker));

    const vips::VImage written = vips::VImage::new_from_buffer(output.data(), output.size(), "");
    // get_typeof gives 0 for a field the image does not have, so this asks for absence, not for an
    // empty value.
    for (const char* field : {"exif-data", "xmp-data", "iptc-data", "icc-profile-data"})
        EXPECT_EQ(written.get_typeof(field), 0u) << field;

    if (GetParam() == ImageFormat::heic)
        return; // exiv2 0.27 cannot read HEIC; vips above and the byte scan cover it
    Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte*>(output.data()), static_cast<long>(output.size()));
    // exiv2 fills its metadata containers only in this call; without it the checks for emptiness
    // below would pass on any file.
    file->readMetadata();
    EXPECT_TRUE(file->xmpData().empty());
    EXPECT_TRUE(file->iptcData().empty());
    EXPECT_FALSE(file->iccProfileDefined());
    if (GetParam() != ImageFormat::tiff) {
        EXPECT_TRUE(file->exifData().empty());
        return;
    }
    // A TIFF's own tags read as EXIF: only the structural ones may be there, orientation "top left".
    for (const Exiv2::Exifdatum& tag : file->exifData()) {
        EXPECT_NE(tag.groupName(), "GPSInfo") << tag.key();
        EXPECT_NE(tag.tagName(), "Make");
        EXPECT_NE(tag.tagName(), "Model");
        if (tag.tagName() == "Orientation") {
            EXPECT_EQ(tag.toLong(), 1);
        }
    }
}

TEST_P(EncodeFormats, readBackAtTheSamePixelSize)
{
    // Neither side is a multiple of 8 and both are odd. Block-based encoders pad such a picture,
    // and the padding must not show in the size read back.
    const Image image = decode(Fixtures::png(31, 17), 40'000);
    const Bytes output = encode(image, GetParam(), 0.85);
    const ImageSource found = source(output);
    EXPECT_EQ(found.width, 31);
    EXPECT_EQ(found.height, 17);
}

// Transparent on the left, opaque blue on the right.
TEST_P(EncodeFormats, flattenOntoWhiteOnlyForJPEGAndHEIC)
{
    const ImageFormat format = GetParam();
    // The half transparent picture is decoded, encoded in the tested format and decoded again, so
    // the checks see what a reader of the written file would see.
    const Image decoded = decode(encode(decode(Fixtures::halfTransparentPNG(), 600), format, 1.0), 600);
    const std::vector<double> left = pixel(decoded, 5, 10);
    EXPECT_TRUE(isBlue(pixel(decoded, 35, 10)));
    if (format == ImageFormat::jpeg || format == ImageFormat::heic) {
        EXPECT_FALSE(decoded.hasAlpha());
        // The smallest of the three channels is above 240 only when all are, which means near
        // white with some room for encoding loss.
        EXPECT_GT(std::min({left[0], left[1], left[2]}), 240.0);
    } else {
        // This has to stop the test on failure, because left[3] exists only when there is an alpha
        // band.
        ASSERT_TRUE(decoded.hasAlpha());
        EXPECT_EQ(left[3], 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(ImagePrimitives,
    EncodeFormats,
    testing::Values(ImageFormat::png, ImageFormat::jpeg, ImageFormat::tiff, ImageFormat::heic),
    [](const testing::TestParamInfo<ImageFormat>& info) { return std::string(rawValue(info.param)); });

TEST(ImagePrimitives, qualityReachesTheLossyEncoders)
{
    // Noise makes the size follow the quality.
    startVips();
    // The cast to 8 bits clips values outside 0 to 255, which a spread of 60 produces often.
    const vips::VImage noise
        = vips::VImage::gaussnoise(200, 200, vips::VImage::option()->set("sigma", 60.0)).cast(VIPS_FORMAT_UCHAR);
    // The same noise fills all three bands. copy_memory renders it once, so the encodes below read
    // finished pixels and compare like with like.
    const Image noisy(noise.bandjoin({noise, noise}).copy_memory());
    for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::heic}) {
        EXPECT_LT(encode(noisy, format, 0.2).size(), encode(noisy, format, 1.0).size());
    }
}

// Each call keeps its own state; the first calls race to start vips.
TEST(ImagePrimitives, callsFromSeveralThreadsAgree)
{
    const Bytes photo = Fixtures::orientedPhotoJPEG();
    std::vector<std::int64_t> widths(8, 0);
    {
        // A jthread joins when destroyed, so the inner scope ends only after all eight are done,
        // and widths is read after that. The vector has its full size beforehand and each thread
        // writes its own element, so no lock is needed.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            threads.emplace_back(
                [&, i] { widths[i] = source(encode(decode(photo, 40'000), ImageFormat::png, 0.85)).width; });
        }
    }
    // 20 is the upright width of the photograph, stored 40 wide.
    EXPECT_EQ(widths, std::vector<std::int64_t>(8, 20));
}

TEST(ImagePrimitives, canvasSizeIsCapped)
{
    for (auto [width, height] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {8'000, 5'001}, {40'000'001, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        expectError(Code::workloadTooLarge, [width = width, height = height] { canvas(width, height); });
    }
    const Canvas largest = canvas(8'000, 5'000);
    EXPECT_EQ(largest.width() * largest.height(), maximumPixels);
}

TEST(ImagePrimitives, canvasStartsTransparentAndComposites)
{
    Canvas surface = canvas(40, 20);
    EXPECT_EQ(pixel(surface.image(), 0, 0)[3], 0.0);

    surface.fill({255, 255, 255, 255});
    // Drawn at x = 10, the 40 pixel wide picture covers canvas columns 10 to 49, and those from 40
    // on fall outside. Canvas column 15 is picture column 5, in the clear half, and column 35 is
    // picture column 25, in the blue half.
    surface.draw(decode(Fixtures::halfTransparentPNG(), 600), 10, 0);
    const Image drawn = surface.image();
    EXPECT_EQ(pixel(drawn, 15, 10), (std::vector<double>{255, 255, 255, 255})); // under the transparent half
    EXPECT_TRUE(isBlue(pixel(drawn, 35, 10)));
    EXPECT_EQ(pixel(drawn, 5, 10), (std::vector<double>{255, 255, 255, 255})); // left of the drawing

    // An image taken earlier does not change with later drawing.
    surface.fill({0, 0, 0, 255});
    EXPECT_TRUE(isBlue(pixel(drawn, 35, 10)));
}

} // namespace

namespace {

// The streaming pass must give what decoding and then encoding give, and blame damage on the input.
TEST(DecodeAndEncode, matchesDecodeThenEncode)
{
    const Bytes photo = Fixtures::orientedPhotoJPEG();
    const Image decoded = decode(photo, 30);
    // The upright 20 x 40 photograph shrinks to fit an edge of 30, so this compares the sizes of
    // the two paths where rounding could make them differ.
    const EncodedImage streamed = decodeAndEncode(photo, 30, ImageFormat::png, 1.0);
    EXPECT_EQ(streamed.width, decoded.width());
    EXPECT_EQ(streamed.height, decoded.height());
    const ImageSource written = source(streamed.bytes);
    EXPECT_EQ(written.type, SourceType::png);
    EXPECT_EQ(written.width, decoded.width());

    // An edge far above the picture's size must not enlarge it in this path either.
    const EncodedImage small = decodeAndEncode(Fixtures::png(30, 10), 4000, ImageFormat::jpeg, 0.8);
    EXPECT_EQ(std::pair(small.width, small.height), (std::pair<std::int64_t, std::int64_t>(30, 10)));

    const Bytes picture = Fixtures::png(300, 100);
    expectError(Code::invalidImage,
        [&] { decodeAndEncode(Fixtures::truncated(picture, picture.size() / 2), 64, ImageFormat::png, 1.0); });
    expectError(Code::invalidImage, [&] { decodeAndEncode(Fixtures::gif(), 64, ImageFormat::png, 1.0); });
}

} // namespace
