/*
 * Pins how WorkflowOptions is stored as JSON, how two values compare and what each task's defaults
 * are. Round trips show that the reader understands the writer, while golden cases fix the exact
 * stored text, so a format change made on both sides at once still fails. Malformed documents must
 * raise a DecodingError with the right kind and coding path, the chain of keys leading to the
 * fault. Reading checks structure and types but not ranges; those are left to validate, which the
 * defaults test calls.
 */
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Catalog/WorkflowOptions.h"
#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Support/OptionSamples.h"

using namespace Quillet;
using nlohmann::json;

namespace {

// The text must be well-formed JSON: a syntax error raises the JSON library's own exception, which
// the DecodingError handlers below do not catch.
WorkflowOptions read(const char* text)
{
    return workflowOptionsFromJSON(json::parse(text));
}

class EveryShape : public testing::TestWithParam<Testing::OptionSample>
{
};

TEST_P(EveryShape, readsBackWhatItWrites)
{
    const auto& options = GetParam().options;
    // The round trip goes through the stored text, not just the JSON object, so a loss in number
    // formatting or string escaping would show.
    auto stored = JSONWriter::storedState(toJSON(options));
    EXPECT_EQ(workflowOptionsFromJSON(JSONReader::parse(stored)), options) << stored;
}

INSTANTIATE_TEST_SUITE_P(Samples, EveryShape, testing::ValuesIn(Testing::validOptionSamples()), [](const auto& info) {
    return info.param.name;
});

TEST(WorkflowOptions, samplesCoverEveryTask)
{
    std::set<WorkflowID> tasks;
    for (const auto& sample : Testing::validOptionSamples())
        tasks.insert(sample.task);
    // The set counts a task with several samples once, so this fails as soon as a task has no
    // sample.
    EXPECT_EQ(tasks.size(), workflowCount);
}

// One example fixed in both directions: document must read as options, and options must be stored
// as exactly the text in stored.
struct GoldenCase
{
    const char* name;
    // As the stored form is read from any writer.
    const char* document;
    WorkflowOptions options;
    // As our writer stores it (keys in byte order).
    const char* stored;

    friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
};

class Golden : public testing::TestWithParam<GoldenCase>
{
};

TEST_P(Golden, bothWays)
{
    EXPECT_EQ(read(GetParam().document), GetParam().options);
    // JSON objects compare equal whatever their key order, so this checks content only. The next
    // line compares text and thereby pins key order, spacing and escaping.
    EXPECT_EQ(toJSON(GetParam().options), json::parse(GetParam().document));
    EXPECT_EQ(JSONWriter::storedState(toJSON(GetParam().options)), GetParam().stored);
}

// A payload without a label sits under "_0", so a family nests as pdf, _0, rotate and then the
// labelled fields. Two details of the stored text matter: the double 10.0 is written as 10, and
// the slash in "a/b" is escaped. That prefix would not pass validation, yet it is read and written
// unchanged.
INSTANTIATE_TEST_SUITE_P(Examples,
    Golden,
    testing::Values(GoldenCase{"merge", R"({"mergePDF":{}})", {WorkflowOptions::MergePDF{}}, R"({"mergePDF":{}})"},
        GoldenCase{"resize", R"({"resizeImages":{"longestEdge":1600}})", {WorkflowOptions::ResizeImages{1600}},
            R"({"resizeImages":{"longestEdge":1600}})"},
        GoldenCase{"rotate", R"({"pdf":{"_0":{"rotate":{"pages":[1,3],"degrees":90}}}})",
            {PDFOptions{PDFOptions::Rotate{{1, 3}, 90}}}, R"({"pdf":{"_0":{"rotate":{"degrees":90,"pages":[1,3]}}}})"},
        GoldenCase{"transform", R"({"image":{"_0":{"transform":{"_0":"clockwise"}}}})",
            {ImageOptions{ImageOptions::Transform{ImageTransform::clockwise}}},
            R"({"image":{"_0":{"transform":{"_0":"clockwise"}}}})"},
        GoldenCase{"trim", R"({"media":{"_0":{"trim":{"start":2.5,"end":10}}}})",
            {MediaOptions{MediaOptions::Trim{2.5, 10.0}}}, R"({"media":{"_0":{"trim":{"end":10,"start":2.5}}}})"},
        GoldenCase{"organize", R"({"files":{"_0":{"organize":{"_0":"modifiedMonth"}}}})",
            {FileOptions{FileOptions::Organize{OrganizationRule::modifiedMonth}}},
            R"({"files":{"_0":{"organize":{"_0":"modifiedMonth"}}}})"},
        GoldenCase{"qrRead", R"({"document":{"_0":{"qrRead":{}}}})", {DocumentOptions{DocumentOptions::QRRead{}}},
            R"({"document":{"_0":{"qrRead":{}}}})"},
        GoldenCase{"rename",
            R"({"files":{"_0":{"rename":{"_0":{"prefix":"a/b","suffix":"","find":"","replacement":"",)"
            R"("sequence":true,"includeDate":false,"letterCase":"lowercase"}}}}})",
            {FileOptions{FileOptions::Rename{RenameOptions("a/b", "", "", "", true, false, NameCase::lowercase)}}},
            R"({"files":{"_0":{"rename":{"_0":{"find":"","includeDate":false,"letterCase":"lowercase",)"
            R"("prefix":"a\/b","replacement":"","sequence":true,"suffix":""}}}}})"},
        GoldenCase{"fill", R"({"pdf":{"_0":{"fill":{"fields":{"b":"2","a":"1"}}}}})",
            {PDFOptions{PDFOptions::Fill{{{"a", "1"}, {"b", "2"}}}}},
            R"({"pdf":{"_0":{"fill":{"fields":{"a":"1","b":"2"}}}}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkflowOptions, ignoresKeysThatNameNoCase)
{
    // Unknown keys are skipped both beside the case name and inside its payload. The third
    // document also shows that reading applies no range: 99999 is far above the 8192 that validate
    // allows, and it still reads.
    EXPECT_EQ(read(R"({"mergePDF":{},"note":1})"), WorkflowOptions{WorkflowOptions::MergePDF{}});
    EXPECT_EQ(read(R"({"mergePDF":{"x":1}})"), WorkflowOptions{WorkflowOptions::MergePDF{}});
    EXPECT_EQ(read(R"({"resizeImages":{"longestEdge":99999,"unit":"px"}})"),
        WorkflowOptions{WorkflowOptions::ResizeImages{99999}});
}

// The one decision on whole-valued numbers: 1600.0 is the integer 1600 (1600.5 is refused below).
TEST(WorkflowOptions, zeroFractionReadsAsInteger)
{
    EXPECT_EQ(read(R"({"resizeImages":{"longestEdge":1600.0}})"), WorkflowOptions{WorkflowOptions::ResizeImages{1600}});
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in {1, 2} would split the macro argument.
    EXPECT_EQ(read(R"({"pdf":{"_0":{"extract":{"pages":[1.0,2]}}}})"),
        (WorkflowOptions{PDFOptions{PDFOptions::Extract{{1, 2}}}}));
}

struct ReadingErrorCase
{
    const char* name;
    const char* document;
    DecodingError::Kind kind;
    // Keys from the root to the failing value, with array elements written as "Index 1". For a
    // missing key the path ends at the object that lacks it.
    std::vector<std::string> codingPath;
    // Null means that the wording is not checked for this row.
    const char* description = nullptr;

    friend void PrintTo(const ReadingErrorCase& c, std::ostream* os) { *os << c.name; }
};

class ReadingErrors : public testing::TestWithParam<ReadingErrorCase>
{
};

TEST_P(ReadingErrors, failTheWholeValue)
{
    try {
        read(GetParam().document);
        // Without this, a document that is wrongly accepted would skip the handler and the test
        // would pass.
        FAIL() << "read " << GetParam().document;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_EQ(error.codingPath(), GetParam().codingPath);
        if (GetParam().description) {
            EXPECT_EQ(error.description(), GetParam().description);
        }
    }
}

// Expected for no known key as well as for more than one.
constexpr const char* wrongKeyCount = "Invalid number of keys found, expected one.";
using K = DecodingError::Kind;

// Only keys that name a case are counted, so {"merge":{}} counts as none and fails like {}. The
// kinds separate similar faults: an absent key is keyNotFound, a null is valueNotFound, a wrong
// type or a fraction for an integer is typeMismatch, and a string that is no raw value, even just
// by its capital letter, is dataCorrupted. The nested row shows that the path names the object
// where the count went wrong, here pdf, _0.
INSTANTIATE_TEST_SUITE_P(Documents,
    ReadingErrors,
    testing::Values(ReadingErrorCase{"noKey", "{}", K::typeMismatch, {}, wrongKeyCount},
        ReadingErrorCase{"twoCases", R"({"mergePDF":{},"checksum":{}})", K::typeMismatch, {}, wrongKeyCount},
        ReadingErrorCase{"onlyUnknownKeys", R"({"merge":{}})", K::typeMismatch, {}, wrongKeyCount},
        ReadingErrorCase{"nestedTwoCases", R"({"pdf":{"_0":{"ocr":{},"compress":{}}}})", K::typeMismatch, {"pdf", "_0"},
            wrongKeyCount},
        ReadingErrorCase{"notAnObject", R"(["mergePDF"])", K::typeMismatch, {}},
        ReadingErrorCase{"payloadNotAnObject", R"({"mergePDF":1})", K::typeMismatch, {"mergePDF"}},
        ReadingErrorCase{"missingLabel", R"({"resizeImages":{}})", K::keyNotFound, {"resizeImages"}},
        ReadingErrorCase{"fractionForInteger", R"({"resizeImages":{"longestEdge":1600.5}})", K::typeMismatch,
            {"resizeImages", "longestEdge"}},
        ReadingErrorCase{"stringForInteger", R"({"resizeImages":{"longestEdge":"1600"}})", K::typeMismatch,
            {"resizeImages", "longestEdge"}},
        ReadingErrorCase{"nullForInteger", R"({"resizeImages":{"longestEdge":null}})", K::valueNotFound,
            {"resizeImages", "longestEdge"}},
        ReadingErrorCase{
            "nestedOutsideUnderscoreZero", R"({"pdf":{"split":{"pagesPerFile":3}}})", K::keyNotFound, {"pdf"}},
        ReadingErrorCase{"unknownTransform", R"({"image":{"_0":{"transform":{"_0":"sideways"}}}})", K::dataCorrupted,
            {"image", "_0", "transform", "_0"}},
        ReadingErrorCase{"capitalisedRawValue", R"({"image":{"_0":{"transform":{"_0":"Clockwise"}}}})",
            K::dataCorrupted, {"image", "_0", "transform", "_0"}},
        ReadingErrorCase{"pageNotInteger", R"({"pdf":{"_0":{"extract":{"pages":[1,2.5]}}}})", K::typeMismatch,
            {"pdf", "_0", "extract", "pages", "Index 1"}},
        ReadingErrorCase{"fieldValueNotString", R"({"pdf":{"_0":{"fill":{"fields":{"a":1}}}}})", K::typeMismatch,
            {"pdf", "_0", "fill", "fields", "a"}},
        ReadingErrorCase{"qualityAsString", R"({"image":{"_0":{"compress":{"quality":"0.8"}}}})", K::typeMismatch,
            {"image", "_0", "compress", "quality"}},
        ReadingErrorCase{"renameMissingKey",
            R"({"files":{"_0":{"rename":{"_0":{"prefix":"","suffix":"","find":"","replacement":"",)"
            R"("sequence":true,"letterCase":"unchanged"}}}}})",
            K::keyNotFound, {"files", "_0", "rename", "_0"}},
        ReadingErrorCase{"renameBooleanAsNumber",
            R"({"files":{"_0":{"rename":{"_0":{"prefix":"","suffix":"","find":"","replacement":"",)"
            R"("sequence":1,"includeDate":false,"letterCase":"unchanged"}}}}})",
            K::typeMismatch, {"files", "_0", "rename", "_0", "sequence"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkflowOptions, readingKeepsTheEnclosingPath)
{
    auto document = json::parse(R"({"steps":[{"options":{}}]})");
    JSONReader steps(document);
    try {
        // The reader passed in is already three steps deep, and the error must still give the path
        // from the document's root. what() joins the steps with dots and puts the description
        // after a colon.
        workflowOptionsFromJSON(steps["steps"].elements()[0]["options"]);
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"steps", "Index 0", "options"}));
        EXPECT_EQ(std::string(error.what()), std::string("steps.Index 0.options: ") + wrongKeyCount);
    }
}

struct EqualityCase
{
    const char* name;
    WorkflowOptions a;
    WorkflowOptions b;
    bool equal;

    friend void PrintTo(const EqualityCase& c, std::ostream* os) { *os << c.name; }
};

class Equality : public testing::TestWithParam<EqualityCase>
{
};

TEST_P(Equality, followsCasesAndPayloads)
{
    // Both orders are tested because a comparison that walks only one side's fields could hold one
    // way and not the other.
    EXPECT_EQ(GetParam().a == GetParam().b, GetParam().equal);
    EXPECT_EQ(GetParam().b == GetParam().a, GetParam().equal);
}

// The same visible word in two encodings: the accented letter is two bytes when composed, but
// three as "e" plus a combining accent. A bytewise comparison would call the strings different.
const std::string composedE = "Caf\u00e9";
const std::string decomposedE = "Cafe\u0301";

// Text compares by canonical equivalence, for form field names as well as values, so looking up
// one side's names bytewise in the other would fail. Equivalence does not reach letter case: "A"
// and "a" differ. Numbers compare by value, so 0.0 equals -0.0 despite different bits. Compress in
// two families stays unequal because the family is part of the value.
INSTANTIATE_TEST_SUITE_P(Pairs,
    Equality,
    testing::Values(
        EqualityCase{"fillInsertionOrderIrrelevant", {PDFOptions{PDFOptions::Fill{{{"b", "2"}, {"a", "1"}}}}},
            {PDFOptions{PDFOptions::Fill{{{"a", "1"}, {"b", "2"}}}}}, true},
        EqualityCase{"pageOrderMatters", {PDFOptions{PDFOptions::Extract{{1, 2}}}},
            {PDFOptions{PDFOptions::Extract{{2, 1}}}}, false},
        EqualityCase{"compressIsNotConvert", {ImageOptions{ImageOptions::Compress{0.8}}},
            {ImageOptions{ImageOptions::Convert{ImageFormat::jpeg, 0.8}}}, false},
        EqualityCase{"sameCaseNameOtherFamily", {PDFOptions{PDFOptions::Compress{}}},
            {ImageOptions{ImageOptions::Compress{0.8}}}, false},
        EqualityCase{"doublesNumerically", {MediaOptions{MediaOptions::Trim{0.0, 10}}},
            {MediaOptions{MediaOptions::Trim{-0.0, 10.0}}}, true},
        EqualityCase{"watermarkCanonicallyEquivalent", {PDFOptions{PDFOptions::Watermark{composedE}}},
            {PDFOptions{PDFOptions::Watermark{decomposedE}}}, true},
        EqualityCase{"fillKeysAndValuesCanonicallyEquivalent", {PDFOptions{PDFOptions::Fill{{{composedE, composedE}}}}},
            {PDFOptions{PDFOptions::Fill{{{decomposedE, decomposedE}}}}}, true},
        EqualityCase{"fillDifferentValue", {PDFOptions{PDFOptions::Fill{{{"a", "1"}}}}},
            {PDFOptions{PDFOptions::Fill{{{"a", "2"}}}}}, false},
        EqualityCase{"renameCanonicallyEquivalent",
            {FileOptions{FileOptions::Rename{RenameOptions(composedE, "", "", "", true, false, NameCase::unchanged)}}},
            {FileOptions{
                FileOptions::Rename{RenameOptions(decomposedE, "", "", "", true, false, NameCase::unchanged)}}},
            true},
        EqualityCase{"renameFieldByField",
            {FileOptions{FileOptions::Rename{RenameOptions("", "", "", "", true, false, NameCase::unchanged)}}},
            {FileOptions{FileOptions::Rename{RenameOptions("", "", "", "", true, true, NameCase::unchanged)}}}, false},
        EqualityCase{"caseDiffersNotInCase", {DocumentOptions{DocumentOptions::QRGenerate{"A"}}},
            {DocumentOptions{DocumentOptions::QRGenerate{"a"}}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionEnumerations, rawValuesAreCaseNamesInDeclaredOrder)
{
    EXPECT_EQ(rawValue(ImageTransform::counterclockwise), "counterclockwise");
    EXPECT_EQ(fromRawValue<OrganizationRule>("modifiedMonth"), OrganizationRule::modifiedMonth);
    // Raw values match exactly: neither a capital letter nor a common short form such as "jpg" is
    // accepted, and a miss gives nullopt instead of throwing.
    EXPECT_EQ(fromRawValue<NameCase>("Lowercase"), std::nullopt);
    EXPECT_EQ(fromRawValue<ImageFormat>("jpg"), std::nullopt);
    // Arrays compare element by element, so reordering the enumerators fails here.
    EXPECT_EQ(
        allCases<VideoQuality>(), (std::array{VideoQuality::compact, VideoQuality::balanced, VideoQuality::highest}));
    for (auto format : allCases<AudioFormat>())
        EXPECT_EQ(fromRawValue<AudioFormat>(rawValue(format)), format);
}

TEST(WorkflowOptions, defaultsBelongToTheirTask)
{
    // Tasks whose defaults wait for the user's choice of pages, password or field values.
    const std::set<WorkflowID> needChoice = {WorkflowID::extractPDFPages, WorkflowID::removePDFPages,
        WorkflowID::rotatePDFPages, WorkflowID::reorderPDFPages, WorkflowID::protectPDF, WorkflowID::fillPDFForms};
    // Each task takes one branch: a listed one must be refused with its defaults, and the rest
    // must pass. A new task with incomplete defaults therefore fails until it is listed, and a
    // listed one fails once its defaults become valid.
    for (auto id : allWorkflowIDs()) {
        auto options = defaultOptions(id);
        if (needChoice.contains(id))
            EXPECT_ANY_THROW(options.validate(id)) << rawValue(id);
        else
            EXPECT_NO_THROW(options.validate(id)) << rawValue(id);
    }
    EXPECT_EQ(defaultOptions(WorkflowID::resizeImages), WorkflowOptions{WorkflowOptions::ResizeImages{1600}});
    // The default must carry some text, because validate refuses an empty one for this shape.
    EXPECT_EQ(defaultOptions(WorkflowID::qrCodes),
        WorkflowOptions{DocumentOptions{DocumentOptions::QRGenerate{"Hello from Quillet"}}});
}

} // namespace
