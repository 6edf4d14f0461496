/*
 * Checks WorkflowOptions::validate by running it on tables of options, each row pairing options
 * with a task and the expected verdict. numericRows and textRows build these tables as RuleCase
 * values, with helpers that place values on a bound and just outside it. The Rules fixture sends
 * each row through passes, which turns a refusal into false and pins its code and wording. A
 * second fixture crosses the valid samples with every task, so options accepted by the wrong task
 * fail. Row labels end up as test names, so they must be unique within a table and keep to
 * letters, digits and underscores.
 */
#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "Catalog/WorkflowOptions.h"
#include "Core/QuilletError.h"
#include "Support/OptionSamples.h"

using namespace Quillet;

namespace {

// Comparisons with NaN are false, so a check written as "refuse if v < min or v > max" would let
// it through. The nan rows exist to catch that.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Passes, or fails with exactly invalidOptions and its sentence.
bool passes(const WorkflowOptions& options, WorkflowID task)
{
    // Only QuilletError counts as a refusal; another exception type escapes and fails the test.
    // The checks in the handler are non-fatal, so a refusal with the wrong code or sentence is
    // reported and still returns false.
    try {
        options.validate(task);
        return true;
    } catch (const QuilletError& error) {
        EXPECT_EQ(error.code(), QuilletError::Code::invalidOptions);
        EXPECT_EQ(
            error.description(), "These settings do not belong to this task, or are outside the supported range.");
        return false;
    }
}

class ShapeBelongsToOneTask : public testing::TestWithParam<Testing::OptionSample>
{
};

TEST_P(ShapeBelongsToOneTask, passesForItsOwnTaskOnly)
{
    // The equality tests both directions: validate must accept the sample's own task and throw for
    // the others. One test covers all tasks, so the message names the one that broke.
    for (auto task : allWorkflowIDs())
        EXPECT_EQ(passes(GetParam().options, task), task == GetParam().task) << rawValue(task);
}

INSTANTIATE_TEST_SUITE_P(Samples,
    ShapeBelongsToOneTask,
    testing::ValuesIn(Testing::validOptionSamples()),
    [](const auto& info) { return info.param.name; });

// One row: validate must accept options for task exactly when valid is true.
struct RuleCase
{
    std::string name;
    WorkflowID task;
    WorkflowOptions options;
    bool valid;

    // GoogleTest finds this through argument-dependent lookup and prints the row's name on failure
    // instead of a dump of its bytes.
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

// Instantiated twice below, as Numbers and Texts, so a name may recur across the two tables but
// not within one.
class Rules : public testing::TestWithParam<RuleCase>
{
};

TEST_P(Rules, holdAtTheirBounds)
{
    EXPECT_EQ(passes(GetParam().options, GetParam().task), GetParam().valid);
}

std::string_view suffix(bool valid)
{
    return valid ? "_passes" : "_fails";
}

// Rows for an inclusive integer range: min-1, min, max, max+1.
template <class Make>
void addIntegerRange(std::vector<RuleCase>& rows,
    const std::string& name,
    WorkflowID task,
    std::int64_t minimum,
    std::int64_t maximum,
    Make make)
{
    // For 64 to 8192 this adds 63, 64, 8192 and 8193. The outer two are computed in int64, so a
    // bound must not be that type's own extreme, or the subtraction or addition would overflow.
    for (auto [label, value, valid] :
        {std::tuple{"belowMinimum", minimum - 1, false}, std::tuple{"minimum", minimum, true},
            std::tuple{"maximum", maximum, true}, std::tuple{"aboveMaximum", maximum + 1, false}})
        rows.push_back({name + "_" + label, task, make(value), valid});
}

// Rows for an inclusive double range, with the bounds' neighbours, NaN and the infinities.
template <class Make>
void addDoubleRange(std::vector<RuleCase>& rows,
    const std::string& name,
    WorkflowID task,
    double minimum,
    double maximum,
    double step,
    Make make)
{
    // The step must be large enough to move the bound: 0.1 and 1.0 with step 0.01 give about 0.09
    // and 1.01. A step lost to rounding would leave the bound itself in a row that expects a
    // refusal.
    for (auto [label, value, valid] : {std::tuple{"belowMinimum", minimum - step, false},
             std::tuple{"minimum", minimum, true}, std::tuple{"maximum", maximum, true},
             std::tuple{"aboveMaximum", maximum + step, false}, std::tuple{"nan", nan, false},
             std::tuple{"infinity", infinity, false}, std::tuple{"negativeInfinity", -infinity, false}})
        rows.push_back({name + "_" + label, task, make(value), valid});
}

// Rows for a value that must be one of `allowed`: each allowed value and each rejected one.
template <class Make>
void addChoices(std::vector<RuleCase>& rows,
    const std::string& name,
    WorkflowID task,
    std::vector<std::int64_t> allowed,
    std::vector<std::int64_t> rejected,
    Make make)
{
    for (auto value : allowed)
        rows.push_back({name + "_" + std::to_string(value) + "_passes", task, make(value), true});
    // A hyphen is not allowed in a test name, so -90 becomes "degrees_minus90_fails".
    for (auto value : rejected)
        rows.push_back({name + "_" + (value < 0 ? "minus" + std::to_string(-value) : std::to_string(value)) + "_fails",
            task, make(value), false});
}

// A count of 3 gives 1, 2, 3, and 0 gives an empty list.
std::vector<std::int64_t> pagesFromOne(std::size_t count)
{
    std::vector<std::int64_t> pages(count);
    std::iota(pages.begin(), pages.end(), 1);
    return pages;
}

std::vector<RuleCase> numericRows()
{
    using W = WorkflowID;
    using P = PDFOptions;
    using I = ImageOptions;
    using M = MediaOptions;
    std::vector<RuleCase> rows;
    addIntegerRange(rows, "longestEdge", W::resizeImages, 64, 8192,
        [](auto v) { return WorkflowOptions{WorkflowOptions::ResizeImages{v}}; });
    addIntegerRange(rows, "pagesPerFile", W::splitPDF, 1, 200, [](auto v) { return WorkflowOptions{P{P::Split{v}}}; });
    addIntegerRange(rows, "pdfInset", W::cropPDF, 1, 40, [](auto v) { return WorkflowOptions{P{P::Crop{v}}}; });
    addIntegerRange(rows, "imageInset", W::cropImages, 1, 40, [](auto v) { return WorkflowOptions{I{I::Crop{v}}}; });
    addIntegerRange(
        rows, "startNumber", W::numberPDF, 1, 9999, [](auto v) { return WorkflowOptions{P{P::Number{v}}}; });
    addIntegerRange(rows, "frames", W::exportFrames, 1, 30, [](auto v) { return WorkflowOptions{M{M::Frames{v}}}; });
    // Only the three listed turns are accepted: 360 is refused though it is a full turn, and -90
    // though it lands where 270 does. The page list stays at {1}, so the angle alone decides.
    addChoices(rows, "degrees", W::rotatePDFPages, {90, 180, 270}, {0, 45, 360, -90}, [](auto v) {
        return WorkflowOptions{P{P::Rotate{{1}, v}}};
    });
    addChoices(rows, "dpi", W::pdfToImages, {72, 144, 216}, {71, 300},
        [](auto v) { return WorkflowOptions{P{P::ToImages{v}}}; });
    // 600 lies between two allowed heights, so a plain range check from 480 to 1080 would fail
    // this row.
    addChoices(rows, "videoHeight", W::resizeVideo, {480, 720, 1080}, {600, 2160},
        [](auto v) { return WorkflowOptions{M{M::Resize{v}}}; });
    addDoubleRange(rows, "convertQuality", W::convertImages, 0.1, 1.0, 0.01, [](double v) {
        return WorkflowOptions{I{I::Convert{ImageFormat::jpeg, v}}};
    });
    addDoubleRange(rows, "compressQuality", W::compressImages, 0.1, 1.0, 0.01,
        [](double v) { return WorkflowOptions{I{I::Compress{v}}}; });
    addDoubleRange(rows, "loudness", W::adjustLoudness, -24.0, 6.0, 0.1,
        [](double v) { return WorkflowOptions{M{M::Loudness{v}}}; });
    // The start is 0 here, so the belowMinimum row has the end 0.5 - 0.5 = 0 and is refused for
    // equalling the start. The 0.5 is chosen to produce that row and is not a minimum length.
    addDoubleRange(rows, "trimEnd", W::trimMedia, 0.5, 86400, 0.5, [](double v) {
        return WorkflowOptions{M{M::Trim{0.0, v}}};
    });
    // The end equal to the start is the one strict bound; a start must be finite and not negative.
    auto trim = [](double start, double end) { return WorkflowOptions{M{M::Trim{start, end}}}; };
    rows.push_back({"trimWholeDay_passes", W::trimMedia, trim(0, 86400), true});
    rows.push_back({"trimEndAtStart_fails", W::trimMedia, trim(5, 5), false});
    rows.push_back({"trimEndBeforeStart_fails", W::trimMedia, trim(5, 4), false});
    rows.push_back({"trimNegativeStart_fails", W::trimMedia, trim(-0.1, 4), false});
    // With a NaN start, "start < 0" and "end <= start" are both false, so this row needs an
    // explicit test that the start is finite.
    rows.push_back({"trimNanStart_fails", W::trimMedia, trim(nan, 4), false});
    rows.push_back({"trimNegativeInfiniteStart_fails", W::trimMedia, trim(-infinity, 4), false});
    rows.push_back({"trimEndPastDay_fails", W::trimMedia, trim(0, 86400.5), false});
    rows.push_back({"trimEndZero_fails", W::trimMedia, trim(0, 0), false});

    auto extract = [](std::vector<std::int64_t> pages) { return WorkflowOptions{P{P::Extract{std::move(pages)}}}; };
    rows.push_back({"pagesOne_passes", W::extractPDFPages, extract({1}), true});
    rows.push_back({"pages200_passes", W::extractPDFPages, extract(pagesFromOne(200)), true});
    rows.push_back({"pagesEmpty_fails", W::extractPDFPages, extract({}), false});
    // The repeated 3s are not neighbours, so comparing adjacent entries would not find them.
    rows.push_back({"pagesRepeated_fails", W::extractPDFPages, extract({3, 1, 3}), false});
    rows.push_back({"pageZero_fails", W::extractPDFPages, extract({0}), false});
    rows.push_back({"page200_passes", W::extractPDFPages, extract({200}), true});
    rows.push_back({"page201_fails", W::extractPDFPages, extract({201}), false});
    // Page numbers stop at 200, so a list of 201 entries has to repeat one. This row therefore
    // breaks the length rule and the no-repeat rule together.
    auto pages201 = pagesFromOne(200);
    pages201.push_back(1);
    rows.push_back({"pages201Entries_fails", W::extractPDFPages, extract(pages201), false});
    // Remove, reorder and rotate get one bad list each, to show that their pages are checked as
    // well. The rotate row uses a valid angle so that only the empty list can cause the refusal.
    rows.push_back({"removeRepeated_fails", W::removePDFPages, {P{P::Remove{{2, 2}}}}, false});
    rows.push_back({"reorderPageZero_fails", W::reorderPDFPages, {P{P::Reorder{{1, 0}}}}, false});
    rows.push_back({"rotateEmptyPages_fails", W::rotatePDFPages, {P{P::Rotate{{}, 90}}}, false});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Numbers, Rules, testing::ValuesIn(numericRows()), [](const auto& info) {
    return info.param.name;
});

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::vector<RuleCase> textRows()
{
    using W = WorkflowID;
    using P = PDFOptions;
    using I = ImageOptions;
    using F = FileOptions;
    using D = DocumentOptions;
    // Watermark and password labels carry no verdict; the Texts instantiation appends it. The
    // other rows spell theirs out.
    std::vector<RuleCase> rows;

    // Watermarks count characters (grapheme clusters), for PDFs and images alike.
    const std::vector<std::tuple<std::string, std::string, bool>> watermarks = {
        {"80Characters", repeated("a", 80), true},
        {"81Characters", repeated("a", 81), false},
        {"80Emoji", repeated("\U0001F600", 80), true},
        {"80AccentedDecomposed", repeated("e\u0301", 80), true},
        {"80FlagsOfTwoScalars", repeated("\U0001F1EA\U0001F1F8", 80), true},
        {"81Emoji", repeated("\U0001F600", 81), false},
        {"spacesAndNewlines", "  \n \u3000\u2028 ", false},
        {"empty", "", false},
        {"tab", "DRAFT\tCOPY", false},
        {"zeroWidthJoiner", "DR\u200DAFT", false},
        {"lineFeedInside", "DRAFT\nCOPY", false},
        {"paddedWithSpaces", "  DRAFT  ", true},
        {"invalidUTF8", "DRAFT\xff", false},
    };
    // Byte or code point limits would break the passing rows: 80 decomposed letters are 160 code
    // points in 240 bytes, and 80 flags are 160 code points in 640 bytes, yet each counts as 80.
    // Each text runs for both families, so the two cannot drift apart.
    for (const auto& [label, text, valid] : watermarks) {
        rows.push_back({"pdfWatermark" + label, W::watermarkPDF, {P{P::Watermark{text}}}, valid});
        rows.push_back({"imageWatermark" + label, W::watermarkImages, {I{I::Watermark{text}}}, valid});
    }

    // Passwords count bytes of printable ASCII.
    const std::vector<std::tuple<std::string, std::string, bool>> passwords = {
        {"8Bytes", "abcdefgh", true},
        {"7Bytes", "abcdefg", false},
        {"32Bytes", repeated("x", 32), true},
        {"33Bytes", repeated("x", 33), false},
        {"eightSpaces", "        ", false},
        {"spacesAroundLetter", "   a    ", true},
        {"accentedLetter", "contrase\u00f1a", false},
        {"tab", "pass\tword", false},
        {"tilde", "~~~~~~~~", true},
        {"delete", "password\x7f", false},
    };
    // Eight spaces have a valid length but fail, while one letter among seven spaces passes, so
    // something other than a space is required. Tilde is the last printable ASCII character and
    // delete comes right after it. The accented password is 11 bytes long, so its character, not
    // its length, gets it refused.
    for (const auto& [label, password, valid] : passwords)
        rows.push_back({"password" + label, W::protectPDF, {P{P::Protect{password}}}, valid});

    // Form fields: 1 to 200 entries, names of 1 to 256 characters, values up to 2000.
    auto fill
        = [](std::map<std::string, std::string> fields) { return WorkflowOptions{P{P::Fill{std::move(fields)}}}; };
    // The names f0 to f199 are distinct and "extra" matches none of them, so the maps hold exactly
    // 200 and 201 entries. Empty values are valid, which leaves the count to decide.
    std::map<std::string, std::string> fields200;
    for (int i = 0; i < 200; ++i)
        fields200["f" + std::to_string(i)] = "";
    auto fields201 = fields200;
    fields201["extra"] = "";
    rows.push_back({"fillEmpty_fails", W::fillPDFForms, fill({}), false});
    rows.push_back({"fill200Fields_passes", W::fillPDFForms, fill(fields200), true});
    rows.push_back({"fill201Fields_fails", W::fillPDFForms, fill(fields201), false});
    rows.push_back({"fillEmptyValue_passes", W::fillPDFForms, fill({{"Name", ""}}), true});
    rows.push_back({"fillEmptyName_fails", W::fillPDFForms, fill({{"", "x"}}), false});
    // These 256 characters take 512 bytes, so a limit counted in bytes would refuse them. The 2000
    // emoji below, at 8000 bytes, do the same for values.
    rows.push_back({"fillName256_passes", W::fillPDFForms, fill({{repeated("\u00e9", 256), "x"}}), true});
    rows.push_back({"fillName257_fails", W::fillPDFForms, fill({{repeated("n", 257), "x"}}), false});
    rows.push_back({"fillValue2000_passes", W::fillPDFForms, fill({{"Notes", repeated("\U0001F600", 2000)}}), true});
    rows.push_back({"fillValue2001_fails", W::fillPDFForms, fill({{"Notes", repeated("v", 2001)}}), false});

    // Rename texts count bytes; each of the four texts is checked.
    auto rename = [](std::string prefix, std::string suffix, std::string find, std::string replacement) {
        // The last three arguments stay fixed so that only the four texts decide the result.
        return WorkflowOptions{F{F::Rename{RenameOptions(std::move(prefix), std::move(suffix), std::move(find),
            std::move(replacement), true, false, NameCase::unchanged)}}};
    };
    rows.push_back({"renameAllEmpty_passes", W::renameFiles, rename("", "", "", ""), true});
    rows.push_back({"rename60Bytes_passes", W::renameFiles, rename(repeated("a", 60), "", "", ""), true});
    rows.push_back({"rename61Bytes_fails", W::renameFiles, rename(repeated("a", 61), "", "", ""), false});
    // One byte plus 30 × 2 makes 61 bytes in 31 letters, one over the limit. The next row drops
    // the "a" and passes at exactly 60.
    rows.push_back(
        {"rename61BytesOf31Letters_fails", W::renameFiles, rename("a" + repeated("\u00e9", 30), "", "", ""), false});
    rows.push_back(
        {"rename60BytesOf30Letters_passes", W::renameFiles, rename("", repeated("\u00e9", 30), "", ""), true});
    // The next four rows each put a forbidden character in a different text, so skipping the check
    // on one of the four texts fails a row.
    rows.push_back({"renamePrefixSlash_fails", W::renameFiles, rename("a/b", "", "", ""), false});
    rows.push_back({"renameSuffixColon_fails", W::renameFiles, rename("", "a:b", "", ""), false});
    rows.push_back({"renameFindBackslash_fails", W::renameFiles, rename("", "", "a\\b", ""), false});
    rows.push_back({"renameReplacementLineFeed_fails", W::renameFiles, rename("", "", "", "a\nb"), false});
    // U+202E is a format character, not an ASCII control code, so a check for control codes alone
    // would accept it.
    rows.push_back({"renameReplacementBidiControl_fails", W::renameFiles, rename("", "", "", "a\u202Eb"), false});
    // Unlike a watermark, a rename text may consist of nothing but spaces.
    rows.push_back({"renameSpacesAllowed_passes", W::renameFiles, rename(" ", " - ", "  ", " "), true});

    // QR text counts bytes.
    auto qr = [](std::string text) { return WorkflowOptions{D{D::QRGenerate{std::move(text)}}}; };
    rows.push_back({"qrEmpty_fails", W::qrCodes, qr(""), false});
    rows.push_back({"qr1000Bytes_passes", W::qrCodes, qr(repeated("q", 1000)), true});
    rows.push_back({"qr1001Bytes_fails", W::qrCodes, qr(repeated("q", 1001)), false});
    // One byte plus 500 × 2 makes 1001 bytes in only 501 characters, so counting characters would
    // let it through.
    rows.push_back({"qr1001BytesOfFewerCharacters_fails", W::qrCodes, qr("q" + repeated("\u00e9", 500)), false});
    // This task accepts two shapes, and the reading one has no text to check.
    rows.push_back({"qrRead_passes", W::qrCodes, {D{D::QRRead{}}}, true});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Texts, Rules, testing::ValuesIn(textRows()), [](const auto& info) {
    auto name = info.param.name;
    // Rows that already state their verdict keep their name; "password8Bytes" becomes
    // "password8Bytes_passes".
    if (!name.ends_with("_passes") && !name.ends_with("_fails"))
        name += suffix(info.param.valid);
    return name;
});

TEST(OptionValidation, sharedPredicates)
{
    // Descending pages are valid: the predicate does not demand ascending order.
    std::vector<std::int64_t> pages = {5, 2};
    EXPECT_TRUE(PDFOptions::validPages(pages));
    EXPECT_FALSE(PDFOptions::validPages({}));
    EXPECT_TRUE(PDFOptions::validText("Borrador"));
    // A no-break space and a paragraph separator are blank although neither is ASCII whitespace,
    // so the text counts as empty.
    EXPECT_FALSE(PDFOptions::validText("\u00a0\u2029"));
}

TEST(OptionValidation, renameValidateOnItsOwn)
{
    // RenameOptions can be validated without a task. The trailing space in the prefix is accepted,
    // while a control code in the find text throws the same error type as the full check.
    EXPECT_NO_THROW(RenameOptions("IMG ", "", "", "", false, false, NameCase::lowercase).validate());
    EXPECT_THROW(RenameOptions("", "", "\x01", "", false, false, NameCase::lowercase).validate(), QuilletError);
}

} // namespace
