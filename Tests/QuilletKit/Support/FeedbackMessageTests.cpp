/*
 * Checks how a feedback message is validated, normalised, encoded and read back. Building a
 * message judges the email and the text and returns either the message or one error, while reading
 * from JSON skips those checks and asks only for the right structure. The two tables vary one
 * field at a time through a shared helper that keeps the rest valid. The encoding tests compare
 * whole strings, because key order and escaping are part of the result.
 */
#include "Support/FeedbackMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "Core/JSONReader.h"

using namespace Quillet;

namespace {

// Written in upper case so that the tests can see it stored in lower case. The dereference relies
// on this literal being parseable.
const UUID requestID = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const std::string validMessage = "The resize task works well.";

// Fixes the identifier and topic and passes neither attachment nor diagnostics, so that a refusal
// can be traced to the email or the message.
FeedbackChecked<FeedbackMessage>
prepared(std::string_view email, std::string_view message, std::string_view language = "en")
{
    return FeedbackMessage::make(requestID, FeedbackTopic::idea, email, message, language, std::nullopt, std::nullopt);
}

// Repeats a whole piece, where std::string's own constructor can repeat only a single char. An
// accented letter in decomposed form takes three bytes.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// An address of `bytes` UTF-8 bytes that matches the pattern: a long local part at "@quillet.example".
std::string addressOfBytes(std::size_t bytes)
{
    // The domain takes 16 bytes, so 254 leaves 238 letters before it. `bytes` must be at least 16,
    // because the unsigned subtraction would otherwise wrap round.
    const std::string domain = "@quillet.example";
    return std::string(bytes - domain.size(), 'a') + domain;
}

struct EmailCase
{
    std::string name;
    std::string typed;
    // What is stored when accepted; nothing when refused.
    std::optional<std::string> stored;

    friend void PrintTo(const EmailCase& row, std::ostream* out) { *out << row.name; }
};

class FeedbackEmail : public testing::TestWithParam<EmailCase>
{
};

TEST_P(FeedbackEmail, followsTheAddressPatternAndLength)
{
    const auto checked = prepared(GetParam().typed, validMessage);
    // The message text is valid in these rows, so a refusal has to name the email.
    if (!GetParam().stored) {
        ASSERT_TRUE(std::holds_alternative<FeedbackError>(checked));
        EXPECT_EQ(std::get<FeedbackError>(checked), FeedbackError::email);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<FeedbackMessage>(checked));
    // Compares with the stored form, which differs from the typed one where space was trimmed.
    EXPECT_EQ(std::get<FeedbackMessage>(checked).email(), *GetParam().stored);
}

// Trimming covers Unicode space such as U+00A0 and U+2028, not just ASCII. The top level takes 2
// to 63 ASCII letters, so 1 and 64 are refused. The length limit is 254 bytes for the whole
// address, and a local part of 238 bytes passes, so that part has no tighter limit of its own.
INSTANTIATE_TEST_SUITE_P(Addresses,
    FeedbackEmail,
    testing::Values(EmailCase{"shortest", "a@b.co", "a@b.co"},
        EmailCase{"trimmedOfSpacesAndLineBreaks", " \t a@b.co\n", "a@b.co"},
        EmailCase{"trimmedOfUnicodeSpace", "\u00A0ana@quillet.example\u2028", "ana@quillet.example"},
        EmailCase{"subdomainsAndPunctuation", "o'brien+tag@mail.quillet-labs.example",
            "o'brien+tag@mail.quillet-labs.example"},
        EmailCase{"topLevelOf63Letters", "a@b." + std::string(63, 'x'), "a@b." + std::string(63, 'x')},
        EmailCase{"bytes254", addressOfBytes(254), addressOfBytes(254)},
        EmailCase{"bytes255", addressOfBytes(255), std::nullopt},
        EmailCase{"empty", "", std::nullopt},
        EmailCase{"topLevelOfOneLetter", "a@b.c", std::nullopt},
        EmailCase{"topLevelOf64Letters", "a@b." + std::string(64, 'x'), std::nullopt},
        EmailCase{"digitInTopLevel", "a@b.c0m", std::nullopt},
        EmailCase{"domainStartsWithHyphen", "a@-b.com", std::nullopt},
        EmailCase{"domainEndsWithHyphen", "a@b-.com", std::nullopt},
        EmailCase{"domainStartsWithDot", "a@.b.com", std::nullopt},
        EmailCase{"noDomainBeforeTopLevel", "a@.com", std::nullopt},
        EmailCase{"noLocalPart", "@b.co", std::nullopt},
        EmailCase{"noAt", "ab.co", std::nullopt},
        EmailCase{"twoAts", "a@b@c.co", std::nullopt},
        EmailCase{"spaceInside", "a b@c.co", std::nullopt},
        EmailCase{"nonASCIILetterInLocalPart", "ni\u00F1o@b.co", std::nullopt},
        EmailCase{"nonASCIITopLevel", "a@b.espa\u00F1a", std::nullopt},
        EmailCase{"noTopLevel", "a@localhost", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct MessageCase
{
    std::string name;
    std::string typed;
    bool accepted;

    friend void PrintTo(const MessageCase& row, std::ostream* out) { *out << row.name; }
};

class FeedbackText : public testing::TestWithParam<MessageCase>
{
};

// Looks at acceptance only; the stored text is compared in a separate test.
TEST_P(FeedbackText, holdsTenToFiveThousandCharactersWithoutNUL)
{
    const auto checked = prepared("a@b.co", GetParam().typed);
    if (!GetParam().accepted) {
        ASSERT_TRUE(std::holds_alternative<FeedbackError>(checked));
        EXPECT_EQ(std::get<FeedbackError>(checked), FeedbackError::message);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<FeedbackMessage>(checked));
}

// Length is counted in characters as a reader sees them, after trimming. Nine digits and a family
// emoji joined from five code points make 10. The 5,000 decomposed accents pass although they are
// 10,000 code points and 15,000 bytes. The row with a NUL needs its explicit length of 18, as the
// literal would otherwise end after "Hello" and be refused for being too short. In the invalid
// row, 0x28 cannot continue the sequence that 0xC3 starts.
INSTANTIATE_TEST_SUITE_P(Messages,
    FeedbackText,
    testing::Values(MessageCase{"nineCharacters", "123456789", false},
        MessageCase{"tenCharacters", "1234567890", true},
        MessageCase{"nineAfterTrimming", "  123456789 \n\n", false},
        MessageCase{"fiveThousand", std::string(5'000, 'x'), true},
        MessageCase{"fiveThousandOne", std::string(5'001, 'x'), false},
        MessageCase{"emojiCountsOnce", "123456789\U0001F468\u200D\U0001F469\u200D\U0001F467", true},
        MessageCase{"combiningMarksCountOnce", repeated("e\u0301", 10), true},
        MessageCase{"fiveThousandAccentedDecomposed", repeated("e\u0301", 5'000), true},
        MessageCase{"fiveThousandOneAccentedDecomposed", repeated("e\u0301", 5'001), false},
        MessageCase{"nulInside", std::string("Hello\0world, again", 18), false},
        MessageCase{"invalidUTF8", "Hello \xC3\x28 world", false}),
    [](const auto& info) { return info.param.name; });

TEST(FeedbackMessage, judgesTheEmailFirst)
{
    // Both fields are wrong here, so the error returned shows which one is judged first.
    const auto checked = prepared("not an address", "short");
    ASSERT_TRUE(std::holds_alternative<FeedbackError>(checked));
    EXPECT_EQ(std::get<FeedbackError>(checked), FeedbackError::email);
}

TEST(FeedbackMessage, storesTheTrimmedMessageAndLowerCaseIdentifier)
{
    // Outer spaces and line breaks go, while the spaces between the words stay.
    const auto message = std::get<FeedbackMessage>(prepared("a@b.co", "\n  " + validMessage + "  \n"));
    EXPECT_EQ(message.message(), validMessage);
    EXPECT_EQ(message.id(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_EQ(message.topic(), FeedbackTopic::idea);
}

TEST(FeedbackMessage, languageIsSpanishOnlyForExactlyES)
{
    // The match is exact: another letter case, a region suffix, an unknown language and an empty
    // string become "en" and are not refused.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"es", "es"}, {"en", "en"}, {"ES", "en"}, {"es-ES", "en"}, {"fr", "en"}, {"", "en"}};
    for (const auto& [given, stored] : rows)
        EXPECT_EQ(std::get<FeedbackMessage>(prepared("a@b.co", validMessage, given)).language(), stored)
            << '"' << given << '"';
}

TEST(FeedbackMessage, minimalMessageWritesExactlyTheFiveKeys)
{
    const auto message = std::get<FeedbackMessage>(prepared("ana@quillet.example", "Half/quarter pages: 1/2 & 1/4"));
    // With no attachment or diagnostics, their keys are left out altogether instead of being
    // written as null. The slashes are escaped but the ampersand is not.
    EXPECT_EQ(message.encoded(),
        R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","topic":"idea","email":"ana@quillet.example",)"
        R"("message":"Half\/quarter pages: 1\/2 & 1\/4","language":"en"})");
}

TEST(FeedbackMessage, fullMessageWritesAttachmentAndDiagnosticsLastAndReadsBack)
{
    // Just the eight signature bytes, the smallest PNG accepted. Their Base64 form ends in one "="
    // because the last group holds two bytes.
    const std::byte png[] = {std::byte{0x89}, std::byte{0x50}, std::byte{0x4E}, std::byte{0x47}, std::byte{0x0D},
        std::byte{0x0A}, std::byte{0x1A}, std::byte{0x0A}};
    const auto attachment = std::get<FeedbackAttachment>(FeedbackAttachment::make(png, "image/png"));
    // The repeated state is what tests the counting: three entries become "failed" 2 and "queued"
    // 1.
    const std::vector<std::string> states{"failed", "queued", "failed"};
    const SupportDiagnostics diagnostics(
        "1.0.0", "Debian GNU/Linux 12 (bookworm); Linux 6.1.0", "x86_64", "es", states, 48);
    const auto message = std::get<FeedbackMessage>(FeedbackMessage::make(requestID, FeedbackTopic::problem,
        "ana@quillet.example", "La tarea \"Unir PDF\" falla.\nOtra línea.", "es", attachment, diagnostics));
    const std::string encoded = message.encoded();
    // In these raw strings a backslash followed by n is two characters, so the line break in the
    // message is expected in escaped form. The accented letter stays as plain UTF-8.
    EXPECT_EQ(encoded,
        R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","topic":"problem","email":"ana@quillet.example",)"
        R"("message":"La tarea \"Unir PDF\" falla.\nOtra línea.","language":"es",)"
        R"("attachment":{"filename":"Screenshot.png","type":"image\/png","content":"iVBORw0KGgo="},)"
        R"("diagnostics":{"schemaVersion":1,"appVersion":"1.0.0","osVersion":"Debian GNU\/Linux 12 (bookworm); Linux 6.1.0",)"
        R"("architecture":"x86_64","locale":"es","taskCounts":{"failed":2,"queued":1},"catalogCount":48}})");
    // Parsing the text just written and comparing whole objects also covers the nested attachment
    // and diagnostics.
    const auto document = JSONReader::parse(encoded);
    EXPECT_EQ(FeedbackMessage::fromJSON(JSONReader(document)), message);
}

TEST(FeedbackMessage, readingBackRepeatsNoCheckButNeedsTheRequiredKeysAndAKnownTopic)
{
    // Building a message would refuse "e" as an address and "m" as a text, and would turn "fr"
    // into "en". Reading keeps them as they stand.
    const auto unchecked = JSONReader::parse(R"({"id":"X","topic":"help","email":"e","message":"m","language":"fr"})");
    const auto message = FeedbackMessage::fromJSON(JSONReader(unchecked));
    EXPECT_EQ(message.id(), "X");
    EXPECT_EQ(message.email(), "e");
    EXPECT_EQ(message.language(), "fr");
    // Missing optional keys are read as absent values, not as an error.
    EXPECT_FALSE(message.attachment());
    EXPECT_FALSE(message.diagnostics());

    // One fault per row, each with its own kind: the missing id is keyNotFound, the unknown topic
    // "bug" is dataCorrupted, and the number in place of an email is typeMismatch.
    const std::vector<std::pair<std::string, DecodingError::Kind>> broken{
        {R"({"topic":"help","email":"e","message":"m","language":"en"})", DecodingError::Kind::keyNotFound},
        {R"({"id":"X","topic":"bug","email":"e","message":"m","language":"en"})", DecodingError::Kind::dataCorrupted},
        {R"({"id":"X","topic":"help","email":1,"message":"m","language":"en"})", DecodingError::Kind::typeMismatch},
    };
    for (const auto& [text, kind] : broken) {
        // Adds the JSON text to a failure, since the rows share the same assertions.
        SCOPED_TRACE(text);
        const auto document = JSONReader::parse(text);
        try {
            FeedbackMessage::fromJSON(JSONReader(document));
            // Reached only when reading did not throw; without it such a row would pass unnoticed.
            ADD_FAILURE() << "read a broken message";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
    }
}

} // namespace
