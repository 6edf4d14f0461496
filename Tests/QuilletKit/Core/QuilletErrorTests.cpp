#include "Core/QuilletError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace Quillet;

namespace {

using Code = QuilletError::Code;

// One row of the sentence table. The selectInputs row holds the wording for a count of 1, which
// the test below must pass to match it.
struct SentenceCase
{
    Code code;
    const char* sentence;
};

// Typed out here, not read from the code's table: a sentence changed by accident there fails here.
const std::vector<SentenceCase> sentences = {
    {Code::selectInputs, "Choose at least 1 file to continue."},
    {Code::unknownWorkflow, "This task is not available in Quillet. Choose a task from Explore."},
    {Code::invalidOptions, "These settings do not belong to this task, or are outside the supported range."},
    {Code::tooManyInputs, "Choose up to 300 files for one run."},
    {Code::unsafePath,
        "This location contains a symbolic link or an unsafe path. Choose the original file or folder instead."},
    {Code::unreadableInput, "A selected file cannot be read. Check its permissions and choose it again."},
    {Code::unsupportedInput, "One or more files are not supported for this task. Check the accepted file types."},
    {Code::inputChanged, "A file changed while Quillet was reading it. Close other editors and try again."},
    {Code::workloadTooLarge, "These files exceed the current processing limit. Try a smaller file or batch."},
    {Code::unavailableDestination, "The destination is no longer available or writable. Choose a folder again."},
    {Code::insufficientSpace, "There is not enough free space at the destination. Free up space and try again."},
    {Code::invalidPDF, "A PDF is empty, damaged or could not be read. Try opening it in a PDF viewer first."},
    {Code::encryptedPDF, "This PDF is password protected. This task currently accepts unlocked, unencrypted PDFs."},
    {Code::invalidImage,
        "An image could not be decoded, is too large, or has multiple frames. Choose a supported single-frame "
        "image."},
    {Code::outputFailed,
        "Quillet could not save the result. Check the destination and free disk space. Your originals are "
        "unchanged."},
    {Code::outputVerificationFailed,
        "The result did not pass validation, so it was not published. Your originals are unchanged."},
    {Code::noSelectableText, "This PDF has no selectable text. Try Make a PDF searchable first."},
    {Code::noRecognizedText, "No readable text was recognized. Try a clearer scan; no output was published."},
    {Code::ocrUnavailable, "English and Spanish text recognition is unavailable on this computer."},
    {Code::invalidArchive, "This ZIP is damaged, encrypted or contains unsupported entries. No files were published."},
    {Code::invalidManifest,
        "Choose one Quillet .sha256.json manifest and files with unique names that match its entries."},
    {Code::invalidMedia,
        "This recording is unsupported, protected, damaged or incompatible with these settings. Try an ordinary "
        "MP4, MOV, M4A or WAV."},
    {Code::invalidText, "Choose a UTF-8 text file within the displayed size and line limits."},
    {Code::incompatibleRecipe,
        "These recipe steps cannot be connected. Check the file types and the number of inputs each step needs."},
    {Code::recoveryConflict,
        "The saved job or its output has changed. Choose the inputs again for a new run; existing results were "
        "preserved."},
};

TEST(QuilletError, everyCodeHasItsFixedSentence)
{
    // Collects the codes seen, so that repeated rows can be told from distinct ones after the
    // loop.
    std::set<Code> covered;
    for (const auto& [code, sentence] : sentences) {
        // The selectInputs code needs a count to form its sentence, so it goes through its
        // factory; the other codes use the constructor.
        const QuilletError error = code == Code::selectInputs ? QuilletError::selectInputs(1) : QuilletError(code);
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.description(), sentence);
        // Code that catches a std::exception sees what(), so it must carry the same sentence. The
        // macro compares characters, not pointers.
        EXPECT_STREQ(error.what(), sentence);
        // The static lookup takes no count and so has no complete sentence for selectInputs.
        if (code != Code::selectInputs) {
            EXPECT_EQ(QuilletError::message(code), sentence);
        }
        covered.insert(code);
    }
    // All 25 codes, each once.
    EXPECT_EQ(sentences.size(), 25u);
    // The vector counts rows and the set counts distinct codes: 25 rows with one code repeated
    // would leave 24 here.
    EXPECT_EQ(covered.size(), 25u);
    // The set is ordered by enum value, so its last element is the highest code in the table.
    // Adding a code after recoveryConflict means updating this line, both counts and the table.
    EXPECT_EQ(*covered.rbegin(), Code::recoveryConflict);
}

// A full workspace disk keeps the code callers test for, with a sentence that names the disk.
TEST(QuilletError, workspaceSpaceIsInsufficientSpaceNamingTheDisk)
{
    const auto error = QuilletError::workspaceSpace("mkdir: No space left on device");
    EXPECT_EQ(error, QuilletError(Code::insufficientSpace));
    EXPECT_EQ(error.description(),
        "There is not enough free space on the disk that holds Quillet's working files. Free up space and try again.");
    EXPECT_EQ(error.detail(), "mkdir: No space left on device");
}

struct SelectInputsCase
{
    std::int64_t count;
    const char* sentence;
};

TEST(QuilletError, selectInputsSentenceAndEquality)
{
    // Zero takes the plural, as 2 does; just 1 takes the singular.
    for (auto [count, sentence] : {SelectInputsCase{0, "Choose at least 0 files to continue."},
             SelectInputsCase{1, "Choose at least 1 file to continue."},
             SelectInputsCase{2, "Choose at least 2 files to continue."}}) {
        EXPECT_EQ(QuilletError::selectInputs(count).description(), sentence);
        // The text is compared while the temporary error still exists; its pointer is not kept.
        EXPECT_STREQ(QuilletError::selectInputs(count).what(), sentence);
    }
    // Without a count there is no sentence to give, so the lookup returns empty text.
    EXPECT_TRUE(QuilletError::message(Code::selectInputs).empty());
    EXPECT_EQ(QuilletError::selectInputs(2), QuilletError::selectInputs(2));
    // The code is the same on both sides, so the count alone must make these errors differ.
    EXPECT_FALSE(QuilletError::selectInputs(2) == QuilletError::selectInputs(3));
    for (const auto& row : sentences) {
        if (row.code == Code::selectInputs)
            continue;
        // A count must not make up for a different code, and that includes a count of 0.
        for (std::int64_t count : {0, 1})
            EXPECT_FALSE(QuilletError(row.code) == QuilletError::selectInputs(count));
    }
}

} // namespace
