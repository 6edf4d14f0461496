#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Image data made at test time. Pictures with a "marker" are red in their left half and blue in
// their right half as stored, so a test can tell which way they were turned.
namespace QuilletTest::ImageFixtures {

using Bytes = std::vector<std::byte>;

// The camera maker written into the EXIF of the photograph fixtures; no output may contain it.
inline constexpr std::string_view cameraMaker = "QuilletTestCameraMaker";

// An opaque grey PNG of that size (fast even at 40,000 pixels a side).
Bytes png(std::int64_t width, std::int64_t height);
// A 40 x 20 RGBA PNG whose left half is fully transparent and right half opaque blue.
Bytes halfTransparentPNG();
// A 40 x 20 marker JPEG tagged with EXIF orientation 6 (turn 90 degrees clockwise to view), with a
// camera maker, a GPS position and an sRGB ICC profile.
Bytes orientedPhotoJPEG();
// A 40 x 20 marker HEIC (HEVC) whose orientation 6 is in the container (irot); with
// `alsoExifOrientation` its EXIF says 6 as well, as phone cameras write it.
Bytes orientedHEIC(bool alsoExifOrientation);
// 8 x 8 of (200, 40, 40) in Display P3, with that profile embedded; (218, 0, 27) in sRGB.
Bytes displayP3JPEG();
// 200 x 150 of CMYK (0, 255, 255, 0), a print red, as print work writes it: under Adobe's APP14
// marker, with the inks stored inverted.
Bytes cmykJPEG();
// Plain 30 x 10 single images.
Bytes heic();
Bytes tiff();
Bytes jpeg();
// A 30 x 10 AVIF: HEIF, but AV1-coded.
Bytes avif();
// TIFF and HEIC files holding two 10 x 10 images.
Bytes twoImageTIFF();
Bytes twoImageHEIC();
// A two-frame animated PNG (acTL, fcTL, fdAT) built chunk by chunk.
Bytes animatedPNG();
// Other formats that must never be admitted.
Bytes gif();
Bytes webp();
Bytes svg();
Bytes bmp();

// A 40 x 20 marker PNG.
Bytes markerPNG();
// An opaque PNG of one colour.
Bytes solidPNG(std::int64_t width, std::int64_t height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Near-black lines of plain text (no markup) in "DejaVu Sans" at `pixelSize` pixels an em, framed
// by 20 pixels: on a fully transparent background, or on opaque white.
Bytes textPNG(const std::vector<std::string>& lines, int pixelSize, bool transparent);
// A 256 x 256 baseline JPEG of noise cut off in the middle of its entropy-coded scan, so that its
// header and the first rows still decode.
Bytes jpegCutMidScan();
// A 256 x 256 PNG whose image data chunk fails its CRC, its header intact.
Bytes pngWithBadChunk();
// A 256 x 256 RGB PNG of 16 bits a sample, stored uncompressed in one data chunk, with one pixel
// byte changed after the chunk's CRC and zlib's Adler-32 were computed: every row still inflates,
// only the checks tell.
Bytes pngFailingItsChecks();
// A 256 x 256 baseline JPEG of noise with a stretch of its entropy-coded data overwritten (no 0xFF
// written, so every marker and the end-of-image marker stay in place).
Bytes jpegWithCorruptScan();
// A 64 x 64 baseline JPEG whose frame header claims 6,000 x 6,600: the scan ends at its
// end-of-image marker long before the frame is filled.
Bytes jpegClaimingMoreThanItHolds();
// The oriented photograph with `makerNoteBytes` of raw maker note (undefined type, a maker that no
// library knows), an IPTC keyword pair and an XMP title besides its camera maker and GPS position.
Bytes photoWithMakerNote(std::size_t makerNoteBytes);

// The plain 30 x 10 JPEG with one EXIF rational tag (such as "Exif.Photo.ExposureTime") set.
Bytes jpegWithRational(const char* key, std::int32_t numerator, std::int32_t denominator);

Bytes truncated(const Bytes& bytes, std::size_t keep);

} // namespace QuilletTest::ImageFixtures
