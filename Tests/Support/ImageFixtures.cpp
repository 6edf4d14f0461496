#include "Support/ImageFixtures.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <vips/vips8>
#include <zlib.h>

#include "Processors/VipsRuntime.h"

namespace QuilletTest::ImageFixtures {

namespace {

using vips::VImage;

// Takes over the caller's reference: the bytes are copied out first, then the blob is released, so
// it must not be used afterwards.
Bytes fromBlob(VipsBlob* blob)
{
    std::size_t size = 0;
    const auto* data = static_cast<const std::byte*>(vips_blob_get(blob, &size));
    Bytes bytes(data, data + size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

Bytes fromText(std::string_view text)
{
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(data, data + text.size());
}

// The number of values in the colour sets the number of bands: {128} gives one grey band, and {0,
// 0, 255, 255} gives four, the last being alpha.
VImage solid(int width, int height, std::vector<double> colour)
{
    // libvips must be running before its first operation. The builders get this from here or from
    // noise, so a new one that uses neither has to start it itself.
    Quillet::startVips();
    return VImage::black(width, height, VImage::option()->set("bands", static_cast<int>(colour.size())))
        .new_from_image(colour)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .cast(VIPS_FORMAT_UCHAR);
}

// 40 x 20: red left half, blue right half.
VImage marker()
{
    return solid(20, 20, {255, 0, 0}).join(solid(20, 20, {0, 0, 255}), VIPS_DIRECTION_HORIZONTAL);
}

// libvips holds a multi-page image as one tall strip and cuts it at every page-height rows. A side
// of 10 gives a strip of 10 x 20, saved as two pages of 10 x 10.
VImage twoPages(int side)
{
    VImage pages = solid(side, side, {255, 0, 0}).join(solid(side, side, {0, 0, 255}), VIPS_DIRECTION_VERTICAL);
    // Metadata is set on a copy because the underlying image may be shared.
    pages = pages.copy();
    pages.set("page-height", side);
    return pages;
}

// Output callback for libheif. It appends to the vector passed as user data, so data delivered in
// several calls still ends up in order.
heif_error heifWrite(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* bytes = static_cast<Bytes*>(userdata);
    const auto* first = static_cast<const std::byte*>(data);
    bytes->insert(bytes->end(), first, first + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void check(heif_error error)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("libheif: ") + error.message);
}

// The shift runs 24, 16, 8, 0, so 0x01020304 is appended as 01 02 03 04, the byte order PNG uses
// for its integers.
void appendBigEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::byte>((value >> shift) & 0xff));
}

// Writes length, type, data and checksum. The type must have at least four characters, since
// exactly four are read from it.
void appendChunk(Bytes& out, std::string_view type, const Bytes& data)
{
    // The length counts the data alone, while the checksum below covers type and data, which is
    // why those two are first joined in one buffer.
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(reinterpret_cast<const std::byte*>(type.data()), reinterpret_cast<const std::byte*>(type.data()) + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    appendBigEndian(out,
        static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

Bytes bigEndianFields(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t value : values)
        appendBigEndian(out, value);
    return out;
}

// Grey 8-bit rows with filter byte 0, deflated.
Bytes compressedRows(std::uint32_t width, std::uint32_t height, std::uint8_t grey)
{
    std::vector<Bytef> raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each PNG row starts with its filter byte, so 8 x 8 pixels make 8 rows of 9 bytes, 72 in
        // all.
        raw.push_back(0);
        raw.insert(raw.end(), width, grey);
    }
    // This is the worst-case size for the buffer. compress then replaces it with the size really
    // used, and just that many bytes are returned.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<Bytef> packed(size);
    if (compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    const auto* first = reinterpret_cast<const std::byte*>(packed.data());
    return Bytes(first, first + size);
}

// The image's data after writeMetadata.
Bytes savedBytes(Exiv2::Image& photo)
{
    Exiv2::BasicIo& io = photo.io();
    // Reopening and seeking to the start makes the read cover the whole file, wherever the
    // metadata write left the position.
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    io.close();
    const auto* first = reinterpret_cast<const std::byte*>(buffer.pData_);
    return Bytes(first, first + buffer.size_);
}

} // namespace

Bytes png(std::int64_t width, std::int64_t height)
{
    // The low compression level keeps very large pictures quick to encode.
    return fromBlob(solid(static_cast<int>(width), static_cast<int>(height), {128})
                        .pngsave_buffer(VImage::option()->set("compression", 1)));
}

Bytes halfTransparentPNG()
{
    const VImage image = solid(20, 20, {0, 0, 0, 0}).join(solid(20, 20, {0, 0, 255, 255}), VIPS_DIRECTION_HORIZONTAL);
    return fromBlob(image.pngsave_buffer());
}

Bytes orientedPhotoJPEG()
{
    VImage image = marker().copy();
    // This sets the tag only; the pixels stay 40 x 20 as stored, and a viewer has to turn them.
    image.set("orientation", 6);
    const Bytes jpeg = fromBlob(image.jpegsave_buffer(VImage::option()->set("Q", 95)->set("profile", "srgb")));

    Exiv2::Image::AutoPtr photo
        = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    // The existing metadata is loaded first so that writeMetadata saves the new tags together with
    // what the encoder wrote.
    photo->readMetadata();
    Exiv2::ExifData& exif = photo->exifData();
    exif["Exif.Image.Make"] = std::string(cameraMaker);
    exif["Exif.Image.Model"] = std::string("Model 7");
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    // Degrees, minutes and seconds as three fractions: 41 degrees, 23 minutes, 1 second.
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("41/1 23/1 1/1");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
    exif["Exif.GPSInfo.GPSLongitude"] = std::string("2/1 10/1 1/1");
    photo->writeMetadata();

    return savedBytes(*photo);
}

Bytes orientedHEIC(bool alsoExifOrientation)
{
    // Renders the picture into one memory block whose rows follow each other without gaps, which
    // the row arithmetic below relies on.
    const VImage pixels = marker().copy_memory();
    const int width = pixels.width();
    const int height = pixels.height();

    heif_image* image = nullptr;
    check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const auto* source = static_cast<const std::uint8_t*>(pixels.data());
    // Rows are copied one at a time because libheif may pad its own: a row holds 40 x 3 = 120
    // bytes, but the next one starts at stride, which can be larger.
    for (int y = 0; y < height; ++y)
        std::memcpy(
            plane + y * stride, source + static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);

    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The rotation goes into the container as a property, and the encoded pixels stay unturned.
    options->image_orientation = heif_orientation_rotate_90_cw;
    heif_image_handle* handle = nullptr;
    // The handle names the encoded image inside the context. The EXIF block is attached through
    // it, so this comes before that step, and both come before the file is written.
    check(heif_context_encode_image(context, image, encoder, options, &handle));
    if (alsoExifOrientation) {
        // A TIFF header and one IFD entry: Orientation (0x0112), SHORT, 1, value 6.
        const unsigned char exif[]
            = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
        check(heif_context_add_exif_metadata(context, handle, exif, sizeof exif));
    }
    Bytes bytes;
    heif_writer writer{1, heifWrite};
    check(heif_context_write(context, &writer, &bytes));

    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return bytes;
}

Bytes heic()
{
    return fromBlob(solid(30, 10, {0, 128, 0})
                        .heifsave_buffer(VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)));
}

Bytes displayP3JPEG()
{
    return fromBlob(solid(8, 8, {200, 40, 40}).jpegsave_buffer(VImage::option()->set("Q", 100)->set("profile", "p3")));
}

Bytes cmykJPEG()
{
    Quillet::startVips();
    const VImage inks = VImage::black(200, 150, VImage::option()->set("bands", 4))
                            .new_from_image({0.0, 255.0, 255.0, 0.0})
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))
                            .cast(VIPS_FORMAT_UCHAR);
    return fromBlob(inks.jpegsave_buffer(VImage::option()->set("Q", 95)));
}

Bytes tiff()
{
    return fromBlob(solid(30, 10, {0, 128, 0}).tiffsave_buffer());
}

Bytes jpeg()
{
    return fromBlob(solid(30, 10, {0, 128, 0}).jpegsave_buffer());
}

// Uses the same HEIF saver as heic; just the codec differs, so telling the two apart takes more
// than recognising the container.
Bytes avif()
{
    return fromBlob(solid(30, 10, {0, 128, 0})
                        .heifsave_buffer(VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)));
}

Bytes twoImageTIFF()
{
    return fromBlob(twoPages(10).tiffsave_buffer());
}

Bytes twoImageHEIC()
{
    return fromBlob(
        twoPages(64).heifsave_buffer(VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)));
}

Bytes animatedPNG()
{
    constexpr std::uint32_t side = 8;
    Bytes out = fromText("\x89PNG\r\n\x1a\n");
    Bytes header = bigEndianFields({side, side});
    for (std::uint8_t byte : {8, 0, 0, 0, 0}) // depth 8, greyscale, deflate, no filter, no interlace
        header.push_back(static_cast<std::byte>(byte));
    appendChunk(out, "IHDR", header);
    // The chunk order matters from here on: acTL must precede the image data, and the first fcTL
    // comes before IDAT so that the default image is also the first frame.
    appendChunk(out, "acTL", bigEndianFields({2, 0})); // two frames, loop forever
    // The fields are sequence number, width, height and the x and y offsets, so each frame covers
    // the full canvas.
    auto frameControl = [side](std::uint32_t sequence) {
        Bytes control = bigEndianFields({sequence, side, side, 0, 0});
        for (std::uint8_t byte : {0, 1, 0, 10, 0, 0}) // delay 1/10 s, no dispose, source blend
            control.push_back(static_cast<std::byte>(byte));
        return control;
    };
    appendChunk(out, "fcTL", frameControl(0));
    appendChunk(out, "IDAT", compressedRows(side, side, 0));
    appendChunk(out, "fcTL", frameControl(1));
    // An fdAT chunk is image data with a sequence number in front. fcTL and fdAT share one
    // numbering, so the two controls take 0 and 1 and this takes 2.
    Bytes frame = bigEndianFields({2});
    const Bytes rows = compressedRows(side, side, 255);
    frame.insert(frame.end(), rows.begin(), rows.end());
    appendChunk(out, "fdAT", frame);
    appendChunk(out, "IEND", {});
    return out;
}

Bytes gif()
{
    return fromBlob(solid(10, 10, {255, 0, 0}).gifsave_buffer());
}

Bytes webp()
{
    return fromBlob(solid(10, 10, {255, 0, 0}).webpsave_buffer());
}

Bytes svg()
{
    return fromText("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                    "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>\n");
}

Bytes bmp()
{
    // 2 x 2, 24 bits, bottom-up; rows padded to 8 bytes.
    const unsigned char data[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
        1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0,
        0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
    const auto* first = reinterpret_cast<const std::byte*>(data);
    return Bytes(first, first + sizeof data);
}

Bytes markerPNG()
{
    return fromBlob(marker().pngsave_buffer());
}

Bytes solidPNG(std::int64_t width, std::int64_t height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return fromBlob(solid(static_cast<int>(width), static_cast<int>(height),
        {static_cast<double>(red), static_cast<double>(green), static_cast<double>(blue)})
                        .pngsave_buffer());
}

Bytes textPNG(const std::vector<std::string>& lines, int pixelSize, bool transparent)
{
    Quillet::startVips();
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    // At 72 dots per inch a point is a pixel.
    const VImage ink = VImage::text(text.c_str(),
        VImage::option()->set("font", ("DejaVu Sans " + std::to_string(pixelSize)).c_str())->set("dpi", 72));
    const VImage framed = ink.embed(20, 20, ink.width() + 40, ink.height() + 40);
    const VImage picture = transparent
        ? solid(framed.width(), framed.height(), {20, 20, 20}).bandjoin(framed)
        : solid(framed.width(), framed.height(), {255, 255, 255}) - framed * (235.0 / 255.0);
    return fromBlob(picture.cast(VIPS_FORMAT_UCHAR)
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                        .pngsave_buffer());
}

namespace {

// Builds three different bands from one grey field by turning and mirroring it. The picture has to
// be square, or the turned band would not match the others in size. The fixed seed repeats the
// same noise.
VImage noise(int side)
{
    Quillet::startVips();
    const VImage grey
        = VImage::gaussnoise(side, side, VImage::option()->set("mean", 128.0)->set("sigma", 40.0)->set("seed", 7));
    return grey.bandjoin(grey.rot90())
        .bandjoin(grey.flip(VIPS_DIRECTION_HORIZONTAL))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

} // namespace

Bytes jpegCutMidScan()
{
    // Noise compresses badly, so the scan makes up nearly all of the file and a cut at 60 percent
    // falls well inside it, far behind the headers.
    const Bytes whole = fromBlob(noise(256).jpegsave_buffer(VImage::option()->set("Q", 90)));
    return truncated(whole, whole.size() * 6 / 10);
}

Bytes pngWithBadChunk()
{
    Bytes bytes = fromBlob(noise(256).pngsave_buffer(VImage::option()->set("compression", 1)));
    // The signature, then IHDR (25 bytes); the first IDAT follows unless vips wrote other chunks, so
    // find it and flip one byte of its data.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The match is the chunk type, so the data begins 4 bytes later and offset 100 is data byte
    // 96. The bounds check keeps that index inside the file.
    const std::size_t idat = text.find("IDAT");
    if (idat == std::string_view::npos || idat + 100 >= bytes.size())
        throw std::runtime_error("no image data chunk");
    // Flipping all eight bits always changes the byte, while the stored length and checksum stay
    // as they were, so the chunk keeps its shape but fails its check.
    bytes[idat + 100] ^= std::byte{0xff};
    return bytes;
}

namespace {

// The offset of the first byte of entropy-coded data: just past the start-of-scan segment.
std::size_t scanStart(const Bytes& jpeg)
{
    for (std::size_t at = 2; at + 3 < jpeg.size(); ++at) {
        if (jpeg[at] == std::byte{0xFF} && jpeg[at + 1] == std::byte{0xDA})
            return at + 2
                + ((std::to_integer<std::size_t>(jpeg[at + 2]) << 8) | std::to_integer<std::size_t>(jpeg[at + 3]));
    }
    throw std::runtime_error("no start of scan");
}

} // namespace

Bytes pngFailingItsChecks()
{
    constexpr std::uint32_t side = 256;
    constexpr std::size_t rowBytes = 1 + side * 6;
    std::vector<Bytef> raw;
    raw.reserve(rowBytes * side);
    for (std::uint32_t y = 0; y < side; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < side; ++x)
            for (std::uint32_t sample : {x * 256, y * 256, (x + y) * 128})
                for (int shift : {8, 0})
                    raw.push_back(static_cast<Bytef>((sample >> shift) & 0xff));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<Bytef> stored(size);
    if (compress2(stored.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 0) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    stored.resize(size);

    Bytes out = fromText("\x89PNG\r\n\x1a\n");
    Bytes header = bigEndianFields({side, side});
    for (std::uint8_t byte : {16, 2, 0, 0, 0}) // 16 bits, RGB, deflate, no filter, no interlace
        header.push_back(static_cast<std::byte>(byte));
    appendChunk(out, "IHDR", header);
    // One chunk, as many encoders write it: its CRC is checked only once all rows are read.
    const std::size_t dataStart = out.size() + 8; // past the chunk's length and type
    const auto* first = reinterpret_cast<const std::byte*>(stored.data());
    appendChunk(out, "IDAT", Bytes(first, first + stored.size()));
    appendChunk(out, "IEND", {});

    // A green sample in row 128, in the stored stream after zlib's 2-byte header and one 5-byte
    // header per 65,535-byte block.
    const std::size_t rawAt = 128 * rowBytes + 1 + 100 * 6 + 2;
    out[dataStart + 2 + 5 * (rawAt / 65'535 + 1) + rawAt] ^= std::byte{0x5a};
    return out;
}

Bytes jpegWithCorruptScan()
{
    Bytes bytes = fromBlob(noise(256).jpegsave_buffer(VImage::option()->set("Q", 90)));
    const std::size_t start = scanStart(bytes);
    std::size_t from = start + (bytes.size() - start) * 2 / 5;
    while (bytes[from - 1] == std::byte{0xFF})
        ++from;
    std::uint32_t state = 12345;
    for (std::size_t at = from; at < from + 600; ++at) {
        state = state * 1103515245u + 12345u;
        bytes[at] = static_cast<std::byte>((state >> 16) % 0xFF); // never 0xFF
    }
    // Ones in a row longer than any Huffman code, as stuffed 0xFF bytes: no table decodes them.
    for (std::size_t at = from + 300; at < from + 308; at += 2) {
        bytes[at] = std::byte{0xFF};
        bytes[at + 1] = std::byte{0x00};
    }
    return bytes;
}

Bytes jpegClaimingMoreThanItHolds()
{
    Bytes bytes = fromBlob(noise(64).jpegsave_buffer(VImage::option()->set("Q", 90)));
    for (std::size_t at = 2; at + 8 < bytes.size(); ++at) {
        if (bytes[at] == std::byte{0xFF} && bytes[at + 1] == std::byte{0xC0}) {
            // Length (2), precision (1), then height and width, big-endian.
            bytes[at + 5] = std::byte{6'600 >> 8};
            bytes[at + 6] = std::byte{6'600 & 0xff};
            bytes[at + 7] = std::byte{6'000 >> 8};
            bytes[at + 8] = std::byte{6'000 & 0xff};
            return bytes;
        }
    }
    throw std::runtime_error("no baseline frame header");
}

Bytes photoWithMakerNote(std::size_t makerNoteBytes)
{
    const Bytes jpeg = orientedPhotoJPEG();
    Exiv2::Image::AutoPtr photo
        = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    photo->readMetadata();
    std::vector<Exiv2::byte> note(makerNoteBytes, 0x5a);
    // The undefined type stores the note as raw bytes without any structure.
    Exiv2::DataValue raw(note.data(), static_cast<long>(note.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
    photo->exifData().add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &raw);
    photo->iptcData()["Iptc.Application2.Keywords"] = std::string("harbour");
    Exiv2::StringValue second("boats");
    // The keyword tag may repeat. Indexing by key again would overwrite the first value, so the
    // second one is added as a separate entry.
    photo->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &second);
    // The lang prefix is Exiv2's notation for a text with language alternatives; it marks this
    // title as the default one.
    photo->xmpData()["Xmp.dc.title"] = std::string("lang=\"x-default\" Harbour at dawn");
    photo->writeMetadata();

    return savedBytes(*photo);
}

Bytes jpegWithRational(const char* key, std::int32_t numerator, std::int32_t denominator)
{
    const Bytes plain = jpeg();
    Exiv2::Image::AutoPtr photo = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte*>(plain.data()), static_cast<long>(plain.size()));
    photo->readMetadata();
    // The fraction is stored as a plain pair and isn't reduced or checked, so 10/20 stays 10/20
    // and a zero denominator can be written too.
    photo->exifData()[key] = Exiv2::Rational(numerator, denominator);
    photo->writeMetadata();
    return savedBytes(*photo);
}

Bytes truncated(const Bytes& bytes, std::size_t keep)
{
    // Keeping more than there is returns everything: 500 of 300 bytes gives all 300.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(keep, bytes.size())));
}

} // namespace QuilletTest::ImageFixtures
