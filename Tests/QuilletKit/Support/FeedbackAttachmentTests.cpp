/*
 * Checks which screenshots are accepted, and how an accepted one is written and read back.
 * Acceptance depends on the declared type, the leading bytes and the size together, so the table
 * varies them around otherwise valid input. The result is either an attachment or an error, and
 * the tests ask which one it holds before taking it out. Later tests cover the exact Base64 and
 * JSON text and the error for a missing key.
 */
#include "Support/FeedbackAttachment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Platform/Base64.h"

using namespace Quillet;

namespace {

using Bytes = std::vector<std::byte>;

// Fills with 0x41 and then lays the head over it, cutting the head off at `size`. With the eight
// PNG bytes and a size of 7, the result is the first seven of them.
Bytes startingWith(std::initializer_list<unsigned char> head, std::size_t size)
{
    Bytes bytes(size, std::byte{0x41});
    std::size_t i = 0;
    for (unsigned char value : head)
        if (i < size)
            bytes[i++] = std::byte{value};
    return bytes;
}

// The full eight-byte PNG signature, so 8 is the smallest size that still carries it.
Bytes png(std::size_t size)
{
    return startingWith({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, size);
}

// Three bytes are enough to mark a JPEG, so 3 is the smallest size that carries them.
Bytes jpeg(std::size_t size)
{
    return startingWith({0xFF, 0xD8, 0xFF}, size);
}

struct AttachmentCase
{
    const char* name;
    Bytes data;
    const char* type;
    // The file name of an accepted attachment; nothing when it is refused.
    std::optional<std::string> filename;

    // Makes gtest print the row's name in place of the raw bytes of the struct.
    friend void PrintTo(const AttachmentCase& row, std::ostream* out) { *out << row.name; }
};

class FeedbackAttachmentCheck : public testing::TestWithParam<AttachmentCase>
{
};

TEST_P(FeedbackAttachmentCheck, acceptsOnlyAMatchingSignatureWithinTheSize)
{
    const auto& row = GetParam();
    const auto checked = FeedbackAttachment::make(row.data, row.type);
    // A row without a file name expects a refusal, and has nothing further to compare.
    if (!row.filename) {
        // The ASSERT has to come before std::get, which would throw on the wrong alternative.
        ASSERT_TRUE(std::holds_alternative<FeedbackError>(checked));
        EXPECT_EQ(std::get<FeedbackError>(checked), FeedbackError::attachment);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<FeedbackAttachment>(checked));
    const auto& attachment = std::get<FeedbackAttachment>(checked);
    EXPECT_EQ(attachment.filename(), *row.filename);
    EXPECT_EQ(attachment.type(), row.type);
    // The content is held as Base64, so it is decoded before being compared with the input.
    EXPECT_EQ(Base64::decoded(attachment.content()), row.data);
}

// The limit is 1024 × 1024 = 1,048,576 bytes and is itself allowed; one byte more is refused.
// Types must match exactly, including letter case. The row ending in 0x0B differs from a PNG
// signature in the eighth byte alone, so a check of fewer bytes would let it through.
INSTANTIATE_TEST_SUITE_P(Screenshots,
    FeedbackAttachmentCheck,
    testing::Values(AttachmentCase{"pngAtTheLimit", png(1'048'576), "image/png", "Screenshot.png"},
        AttachmentCase{"pngPastTheLimit", png(1'048'577), "image/png", std::nullopt},
        AttachmentCase{"jpegAtTheLimit", jpeg(1'048'576), "image/jpeg", "Screenshot.jpg"},
        AttachmentCase{"jpegPastTheLimit", jpeg(1'048'577), "image/jpeg", std::nullopt},
        AttachmentCase{"empty", {}, "image/png", std::nullopt},
        AttachmentCase{"smallestPNG", png(8), "image/png", "Screenshot.png"},
        AttachmentCase{"smallestJPEG", jpeg(3), "image/jpeg", "Screenshot.jpg"},
        AttachmentCase{"pngTypeWithJPEGBytes", jpeg(100), "image/png", std::nullopt},
        AttachmentCase{"jpegTypeWithPNGBytes", png(100), "image/jpeg", std::nullopt},
        AttachmentCase{"typeInOtherCase", png(100), "image/PNG", std::nullopt},
        AttachmentCase{"jpgAbbreviation", jpeg(100), "image/jpg", std::nullopt},
        AttachmentCase{"otherType", png(100), "image/gif", std::nullopt},
        AttachmentCase{"onlyFirstFourPNGBytes", startingWith({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0B}, 100),
            "image/png", std::nullopt},
        AttachmentCase{"shorterThanTheSignature", png(7), "image/png", std::nullopt},
        AttachmentCase{"twoJPEGBytes", jpeg(2), "image/jpeg", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FeedbackAttachment, writesStandardBase64InKeyOrderAndReadsItBack)
{
    // Chosen so that the encoding contains slashes. FF D8 FF gives "/9j/" and E0 FB FF gives
    // "4Pv/". Six bytes make two whole groups of three, so no padding follows.
    const Bytes bytes = startingWith({0xFF, 0xD8, 0xFF, 0xE0, 0xFB, 0xFF}, 6);
    const auto attachment = std::get<FeedbackAttachment>(FeedbackAttachment::make(bytes, "image/jpeg"));
    EXPECT_EQ(attachment.content(), "/9j/4Pv/");
    const std::string written = JSONWriter::storedState(attachment.json());
    // The writer puts a backslash before each slash, in the type as well as in the content.
    EXPECT_EQ(written, R"({"filename":"Screenshot.jpg","type":"image\/jpeg","content":"\/9j\/4Pv\/"})");
    const auto document = JSONReader::parse(written);
    EXPECT_EQ(FeedbackAttachment::fromJSON(JSONReader(document)), attachment);
}

TEST(FeedbackAttachment, readingRequiresEveryKey)
{
    const auto document = JSONReader::parse(R"({"filename":"Screenshot.png","type":"image/png"})");
    // Catching by hand gives access to the kind of the error, which EXPECT_THROW would not show.
    try {
        FeedbackAttachment::fromJSON(JSONReader(document));
        ADD_FAILURE() << "read without content";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
    }
}

} // namespace
