#include "Processors/FileProcessor.h"

#include "Catalog/Localization.h"
#include "Core/JSONReader.h"
#include "Files/ChecksumRecords.h"
#include "Files/ResultWriter.h"
#include "Files/SHA256.h"
#include "Platform/ExtendedAttributes.h"
#include "Platform/UniqueFd.h"
#include "Runs/DurableExecutor.h"
#include "Runs/WorkflowExecutor.h"
#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FaultyWriters.h"
#include "Support/FileFixtures.h"
#include "Support/JobFixture.h"
#include "Support/ZIPFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>

using namespace Quillet;
namespace fs = std::filesystem;
namespace zip = QuilletTest::ZIPFixtures;
using QuilletTest::bytesOf;
using Code = QuilletError::Code;

namespace {

// Builds file content from byte values given as numbers or characters, then fills with 'z' up to
// padTo. The four JPEG bytes with padTo 40 give a 40-byte file.
std::vector<std::byte> bytes(std::initializer_list<unsigned> values, std::size_t padTo = 0)
{
    std::vector<std::byte> out;
    for (unsigned value : values)
        out.push_back(static_cast<std::byte>(value));
    // Taking the larger size means a small padTo never cuts off given bytes: eight values with the
    // default 0 stay eight bytes.
    out.resize(std::max(out.size(), padTo), std::byte{'z'});
    return out;
}

nlohmann::json readJSON(const fs::path& file)
{
    return JSONReader::parse(QuilletTest::readFile(file));
}

// Computes the expected digest at run time, so tests state the content and no digest has to be
// written out by hand.
std::string digestOf(std::string_view text)
{
    SHA256::Hasher hasher;
    const auto content = bytesOf(text);
    hasher.update(content);
    return hasher.finish();
}

class FileProcessorTest : public QuilletTest::JobFixture
{
protected:
    // Runs the task once; the progress of the task itself (not the executor's) is kept.
    JobResult run(WorkflowID id, std::vector<fs::path> inputs, std::optional<WorkflowOptions> options = {})
    {
        // Every reported value is appended, the executor's own included; taskProgress() does the
        // filtering. Nothing clears m_progress between runs, so a test that runs twice must read
        // its progress before the second run.
        return m_executor.run(request(id, std::move(inputs), std::move(options)),
            [this](const JobProgress& progress) { m_progress.push_back(progress); });
    }

    // What the task reported, without the executor's own first and last values.
    std::vector<JobProgress> taskProgress() const
    {
        std::vector<JobProgress> reported;
        for (const auto& value : m_progress) {
            // The upper bound is inclusive because a task's last step lands on exactly 0.9. The
            // lower bound limits how many files a progress test can use: with even steps of 0.9 /
            // n, 45 files would make the first step 0.02 and it would be dropped.
            if (value.fraction > 0.02 && value.fraction <= 0.9)
                reported.push_back(value);
        }
        return reported;
    }

    // Writes the value as an input file and returns its path, ready to be placed anywhere in a
    // selection.
    fs::path manifest(const std::string& name, const nlohmann::json& value)
    {
        return file(name, FileProcessor::json(value));
    }

    // The capacity is a fixed 2^40 bytes, so results don't depend on the free space of the
    // machine. The cast comes before the shift because 1 << 40 doesn't fit in a 32-bit int.
    WorkflowExecutor m_executor{
        QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction()};
    std::vector<JobProgress> m_progress;
};

TEST_F(FileProcessorTest, renameCopiesUnderPlannedNamesWithANameMapAndCountedProgress)
{
    std::vector<fs::path> inputs;
    // Each file contains its own name, so reading a copy back shows which original it came from.
    // The names cover a lower-case extension, an upper-case one and none at all.
    for (const char* name : {"a.txt", "b.txt", "c.TXT", "d", "e.txt"})
        inputs.push_back(file(name, bytesOf(name)));
    const auto result = run(WorkflowID::renameFiles, inputs,
        WorkflowOptions{
            FileOptions{FileOptions::Rename{RenameOptions("x-", "", "", "", true, false, NameCase::uppercase)}}});

    EXPECT_EQ(result.summary, "Saved 5 copies with a name map. Originals remain in their original folders.");
    // Only the part before the extension changes case: "a.txt" becomes "A.txt" and "c.TXT" keeps
    // "TXT". The number follows the selected order, starts at 1 and has three digits.
    EXPECT_EQ(entries(result.directory),
        (std::set<std::string>{
            "x-001-A.txt", "x-002-B.txt", "x-003-C.TXT", "x-004-D", "x-005-E.txt", "Name map.json"}));
    EXPECT_EQ(QuilletTest::readFile(result.directory / "x-003-C.TXT"), "c.TXT");
    const auto map = readJSON(result.directory / "Name map.json");
    ASSERT_EQ(map.size(), 5u);
    // The id counts from 0 while the number in the output name counts from 1, so id 3 belongs to
    // "x-004-D". The size is 1 because the content is the single letter "d".
    EXPECT_EQ(map[3], (nlohmann::json{{"id", 3}, {"originalName", "d"}, {"outputName", "x-004-D"}, {"bytes", 1}}));
    const auto progress = taskProgress();
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.front().message, "Copied 1 of 5 files");
    // Copying fills the range up to 0.9 in equal steps: 0.9 × 1/5 = 0.18 after the first file and
    // 0.9 after the fifth.
    EXPECT_DOUBLE_EQ(progress.front().fraction, 0.18);
    EXPECT_EQ(progress.back().message, "Copied 5 of 5 files");
    EXPECT_DOUBLE_EQ(progress.back().fraction, 0.9);
}

// The folder comes from the extension in lower case, while the file keeps its own spelling:
// "Photo.JPG" goes to "jpg/Photo.JPG". A name without an extension goes to a folder with a fixed
// name, and the name map records the path relative to the result folder.
TEST_F(FileProcessorTest, organiseCopiesIntoFoldersByType)
{
    const auto result = run(WorkflowID::organizeFiles,
        {file("Photo.JPG", bytesOf("j")), file("notes.txt", bytesOf("t")), file("README", bytesOf("r"))},
        WorkflowOptions{FileOptions{FileOptions::Organize{OrganizationRule::fileType}}});
    EXPECT_EQ(QuilletTest::readFile(result.directory / "jpg" / "Photo.JPG"), "j");
    EXPECT_EQ(QuilletTest::readFile(result.directory / "txt" / "notes.txt"), "t");
    EXPECT_EQ(QuilletTest::readFile(result.directory / "No extension" / "README"), "r");
    EXPECT_EQ(readJSON(result.directory / "Name map.json")[0]["outputName"], "jpg/Photo.JPG");
}

TEST_F(FileProcessorTest, duplicatesListsSharedDigestsInSelectedOrder)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i <= 9; ++i) {
        // Positions 1, 4 and 9 share content; 2 and 3 share only their size.
        const std::string content = (i == 1 || i == 4 || i == 9) ? "same"
            : i == 2                                             ? "abcd"
            : i == 3                                             ? "wxyz"
                                                                 : std::string(i, 'u');
        inputs.push_back(file("dir" + std::to_string(i) + "/file" + std::to_string(i) + ".bin", bytesOf(content)));
    }
    const auto result = run(WorkflowID::findDuplicates, inputs);
    EXPECT_EQ(
        result.summary, "Found 1 group of identical files. Nothing was deleted. Numbers match the selected order.");
    EXPECT_EQ(readJSON(result.directory / "Exact duplicates.json"),
        (nlohmann::json{{digestOf("same"), {"001 \u00B7 file1.bin", "004 \u00B7 file4.bin", "009 \u00B7 file9.bin"}}}));
    const auto progress = taskProgress();
    ASSERT_EQ(progress.size(), 9u);
    for (std::size_t i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress[i].message, i == 0 ? "Compared 1 file" : "Compared " + std::to_string(i + 1) + " files");
    EXPECT_DOUBLE_EQ(progress.back().fraction, 0.9);

    const auto distinct = run(WorkflowID::findDuplicates, {file("x", bytesOf("1")), file("y", bytesOf("2"))});
    EXPECT_EQ(readJSON(distinct.directory / "Exact duplicates.json"), nlohmann::json::object());
    EXPECT_TRUE(distinct.summary.starts_with("Found 0 groups"));
}

TEST_F(FileProcessorTest, duplicatesOfEqualSizeAndStartAreDecidedByTheWholeContent)
{
    // Inputs around the first compared block (64 KiB): equal starts must not make a group unless
    // everything after them is equal too, and a difference in the start must not hide a later copy.
    const std::size_t block = 65'536;
    auto content = [](std::size_t size, std::size_t changedAt = SIZE_MAX) {
        std::vector<std::byte> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::byte>(i * 7 % 251);
        if (changedAt < size)
            bytes[changedAt] ^= std::byte{0xFF};
        return bytes;
    };
    const std::vector<std::pair<std::string, std::vector<std::byte>>> files{
        {"long.bin", content(3 * block)},
        {"long-last-byte.bin", content(3 * block, 3 * block - 1)},
        {"long-after-start.bin", content(3 * block, block)},
        {"long-first-byte.bin", content(3 * block, 0)},
        {"long-copy.bin", content(3 * block)},
        {"block.bin", content(block)},
        {"block-last-byte.bin", content(block, block - 1)},
        {"block-copy.bin", content(block)},
        {"long-first-byte-copy.bin", content(3 * block, 0)},
        // Read side by side in pieces: copies that part from the others after the first piece.
        {"large.bin", content(40 * block)},
        {"large-after-a-piece.bin", content(40 * block, 20 * block + 5)},
        {"large-last-byte.bin", content(40 * block, 40 * block - 1)},
        {"large-copy.bin", content(40 * block)},
        {"large-after-a-piece-copy.bin", content(40 * block, 20 * block + 5)},
    };
    std::vector<fs::path> inputs;
    for (const auto& [name, bytes] : files)
        inputs.push_back(file(name, bytes));
    const auto digest = [](const std::vector<std::byte>& bytes) {
        SHA256::Hasher hasher;
        hasher.update(bytes);
        return hasher.finish();
    };

    const auto result = run(WorkflowID::findDuplicates, inputs);
    EXPECT_EQ(readJSON(result.directory / "Exact duplicates.json"),
        (nlohmann::json{{digest(content(3 * block)), {"001 \u00B7 long.bin", "005 \u00B7 long-copy.bin"}},
            {digest(content(block)), {"006 \u00B7 block.bin", "008 \u00B7 block-copy.bin"}},
            {digest(content(3 * block, 0)), {"004 \u00B7 long-first-byte.bin", "009 \u00B7 long-first-byte-copy.bin"}},
            {digest(content(40 * block)), {"010 \u00B7 large.bin", "013 \u00B7 large-copy.bin"}},
            {digest(content(40 * block, 20 * block + 5)),
                {"011 \u00B7 large-after-a-piece.bin", "014 \u00B7 large-after-a-piece-copy.bin"}}}));
    EXPECT_TRUE(result.summary.starts_with("Found 5 groups"));
    const auto progress = taskProgress();
    ASSERT_EQ(progress.size(), files.size());
    EXPECT_EQ(progress.back().message, "Compared 14 files");
}

// More copies than are read side by side at once still make one group, in input order, among
// files of the same size that differ.
TEST_F(FileProcessorTest, duplicatesGroupsManyCopiesAcrossTheirReadingSets)
{
    std::vector<fs::path> inputs;
    std::vector<std::string> copies;
    for (int i = 1; i <= 150; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.bin", i);
        const bool isCopy = i % 3 != 0;
        // Every file holds 4 bytes: "same", or its own number and a dot.
        inputs.push_back(file(name, bytesOf(isCopy ? std::string("same") : std::string(name, 4))));
        if (isCopy)
            copies.push_back(std::string(name, 3) + " \u00B7 " + name);
    }
    const auto result = run(WorkflowID::findDuplicates, inputs);
    EXPECT_EQ(readJSON(result.directory / "Exact duplicates.json"), (nlohmann::json{{digestOf("same"), copies}}));
    EXPECT_EQ(taskProgress().back().message, "Compared 150 files");
}

// The hidden file is the largest at 999 bytes, so counting it would change both the total and the
// first row. The visible ones add up to 300 + 50 + 10 + 10 = 370, and their names are relative to
// the selected folder.
TEST_F(FileProcessorTest, folderSizesListsVisibleFilesLargestFirstThenByName)
{
    file("tree/big.bin", std::vector<std::byte>(300));
    // Equal in size to a.txt and written before it, so the expected order of the two comes from
    // comparing names, not from creation order.
    file("tree/b.txt", std::vector<std::byte>(10));
    file("tree/a.txt", std::vector<std::byte>(10));
    file("tree/sub/c.txt", std::vector<std::byte>(50));
    file("tree/.hidden", std::vector<std::byte>(999));
    const auto result = run(WorkflowID::folderSizes, {m_inputs / "tree"});
    EXPECT_EQ(result.summary, "Measured 4 visible files: 370 bytes. No files changed.");
    EXPECT_EQ(readJSON(result.directory / "Folder sizes.json"), nlohmann::json::parse(R"([
        {"name": "big.bin", "bytes": 300}, {"name": "sub/c.txt", "bytes": 50},
        {"name": "a.txt", "bytes": 10}, {"name": "b.txt", "bytes": 10}])"));
}

TEST_F(FileProcessorTest, verifyReportsEveryStatusAndMatchesUpperCaseDigests)
{
    std::string upper = digestOf("upper");
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Each entry leads to one outcome. "EDITED" has the listed six bytes, so only the digest
    // reveals the change; "grown!" has six bytes against a listed five; gone.txt is never
    // selected.
    const auto list = manifest("Checksums.sha256.json",
        {{"schemaVersion", 1}, {"algorithm", "SHA-256"},
            {"files",
                {{{"name", "match.txt"}, {"bytes", 5}, {"sha256", digestOf("match")}},
                    {{"name", "upper.txt"}, {"bytes", 5}, {"sha256", upper}},
                    {{"name", "edited.txt"}, {"bytes", 6}, {"sha256", digestOf("edited")}},
                    {{"name", "grown.txt"}, {"bytes", 5}, {"sha256", digestOf("grown")}},
                    {{"name", "gone.txt"}, {"bytes", 4}, {"sha256", digestOf("gone")}},
                    // Written decomposed, selected composed: the same name.
                    {{"name", "cafe\u0301.txt"}, {"bytes", 4}, {"sha256", digestOf("cafe")}}}}});
    // The manifest stands third in the selection, so it has to be recognised wherever it is, and
    // it gets no row of its own in the report.
    const auto result = run(WorkflowID::verifyChecksums,
        {file("match.txt", bytesOf("match")), file("upper.txt", bytesOf("upper")), list,
            file("edited.txt", bytesOf("EDITED")), file("grown.txt", bytesOf("grown!")),
            file("caf\u00E9.txt", bytesOf("cafe")), file("extra.txt", bytesOf("x"))});
    // The four are edited.txt, grown.txt, gone.txt and extra.txt: one count covers changed,
    // missing and unlisted files. In the report, the accented name keeps the manifest's spelling,
    // not the selected file's.
    EXPECT_EQ(result.summary, "3 matched; 4 missing, changed or extra. Open the report for details.");
    EXPECT_EQ(readJSON(result.directory / "Checksum verification.json"),
        (nlohmann::json{{"match.txt", "Match"}, {"upper.txt", "Match"}, {"edited.txt", "Changed"},
            {"grown.txt", "Changed"}, {"gone.txt", "Missing"}, {"cafe\u0301.txt", "Match"},
            {"extra.txt", "Not in manifest"}}));
}

// One bad selection: how many copies of the manifest to write and which other files go with it.
// The name becomes part of the test name, so it must be unique and made of characters GoogleTest
// accepts there.
struct ManifestCase
{
    std::string name;
    // A function, so the JSON is built inside the running test and not while the static table is
    // initialised. With manifests set to 0 it isn't called.
    std::function<nlohmann::json()> manifest;
    std::vector<std::string> others;
    int manifests = 1;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name
// instead of its raw bytes.
void PrintTo(const ManifestCase& row, std::ostream* out)
{
    *out << row.name;
}

// The defaults describe a file containing just "x", which is what VerifyRefusal writes for its
// other files. A row then only has to spell out the value it means to break.
nlohmann::json entry(const std::string& name, std::int64_t size = 1, std::string digest = digestOf("x"))
{
    return {{"name", name}, {"bytes", size}, {"sha256", std::move(digest)}};
}

nlohmann::json manifestOf(nlohmann::json files, std::int64_t version = 1, std::string algorithm = "SHA-256")
{
    return {{"schemaVersion", version}, {"algorithm", std::move(algorithm)}, {"files", std::move(files)}};
}

nlohmann::json manyEntries(std::size_t count)
{
    // Starts as an explicit array because a default-constructed value is null; the noEntries row
    // needs a list that is present but empty.
    nlohmann::json files = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i)
        files.push_back(entry("f" + std::to_string(i)));
    return files;
}

class VerifyRefusal : public FileProcessorTest, public testing::WithParamInterface<ManifestCase>
{
};

TEST_P(VerifyRefusal, failsWithInvalidManifestAndPublishesNothing)
{
    const auto& row = GetParam();
    std::vector<fs::path> inputs;
    // Every copy has the same file name, so each goes into its own folder, m0, m1 and so on, to
    // keep one from replacing another.
    for (int i = 0; i < row.manifests; ++i)
        inputs.push_back(manifest("m" + std::to_string(i) + "/List.sha256.json", row.manifest()));
    for (const auto& other : row.others)
        inputs.push_back(file(other, bytesOf("x")));
    // Rows with one manifest and no other files get a plain x.txt, so no selection consists of a
    // manifest alone. An unlisted file is no reason for refusal; it would merely be reported as
    // "Not in manifest".
    if (inputs.size() < 2)
        inputs.push_back(file("x.txt", bytesOf("x")));
    EXPECT_QUILLET_ERROR(invalidManifest, run(WorkflowID::verifyChecksums, inputs));
    // The refusal must come before anything is published: not even an empty result folder may
    // remain.
    EXPECT_TRUE(entries(m_destination).empty());
}

const std::vector<ManifestCase> manifestCases = {
    {"noManifest", [] { return manifestOf(manyEntries(1)); }, {"a.txt", "b.txt"}, 0},
    {"twoManifests", [] { return manifestOf(manyEntries(1)); }, {}, 2},
    {"notJSON", [] { return nlohmann::json("not a manifest"); }, {}},
    {"schemaVersionTwo", [] { return manifestOf(manyEntries(1), 2); }, {}},
    {"otherAlgorithm", [] { return manifestOf(manyEntries(1), 1, "SHA-1"); }, {}},
    {"noEntries", [] { return manifestOf(manyEntries(0)); }, {}},
    {"threeHundredAndOneEntries", [] { return manifestOf(manyEntries(301)); }, {}},
    {"repeatedName",
        [] {
            return manifestOf({entry("a.txt"), entry("a.txt")});
        },
        {}},
    {"repeatedNameInAnotherComposition",
        [] {
            // The two spellings differ in bytes but are the same name once composed, so they count
            // as a repeat. This is the same rule that lets a decomposed entry match a composed
            // file name.
            return manifestOf({entry("caf\u00E9.txt"), entry("cafe\u0301.txt")});
        },
        {}},
    {"nameWithAFolder", [] { return manifestOf({entry("sub/a.txt")}); }, {}},
    {"unsafeName", [] { return manifestOf({entry("..")}); }, {}},
    {"negativeSize", [] { return manifestOf({entry("a.txt", -1)}); }, {}},
    {"shortDigest", [] { return manifestOf({entry("a.txt", 1, digestOf("x").substr(1))}); }, {}},
    {"digestWithANonHexDigit", [] { return manifestOf({entry("a.txt", 1, "g" + digestOf("x").substr(1))}); }, {}},
    {"twoFilesWithOneName", [] { return manifestOf(manyEntries(1)); }, {"one/a.txt", "two/a.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Manifests,
    VerifyRefusal,
    testing::ValuesIn(manifestCases),
    [](const testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

// Fixes the upper limit from the accepted side: 300 entries pass, and the
// threeHundredAndOneEntries row is refused. Only f0 is selected and its content is "x", so one
// entry matches and the other 299 are reported as missing.
TEST_F(FileProcessorTest, verifyAcceptsThreeHundredEntriesReportingTheUnselectedMissing)
{
    const auto list = manifest("All.sha256.json", manifestOf(manyEntries(300)));
    const auto result = run(WorkflowID::verifyChecksums, {list, file("f0", bytesOf("x"))});
    EXPECT_EQ(result.summary, "1 matched; 299 missing, changed or extra. Open the report for details.");
}

TEST_F(FileProcessorTest, inspectDetectsSignaturesAndJudgesExtensions)
{
    // The inputs sit at the edges of detection. "RIFFftypAB" starts like a WAV file but has "ftyp"
    // at offset 4 and ends before the "WAVE" at offset 8 that sound.wav has in its 12 bytes, so
    // it's reported as mp4-family. "%PDF" alone isn't enough to be detected.
    const auto result = run(WorkflowID::inspectFiles,
        {file("photo.JPG", bytes({0xFF, 0xD8, 0xFF, 0xE0}, 40)),
            file("movie.mov", bytes({0, 0, 0, 0x18, 'f', 't', 'y', 'p'}, 40)),
            file("image.jpg", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})), file("note.txt", bytesOf("abc")),
            file("short.wav", bytesOf("RIFFftypAB")),
            file("sound.wav", bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})),
            file("doc.pdf", bytesOf("%PDF")), file("data.xyz", bytesOf("PK\x03\x04"))});
    EXPECT_EQ(result.summary,
        "Inspected 8 files. Signature checks flag common misleading extensions; unknown formats are not certified "
        "safe.");
    // Without a detected signature, both the signature and the match key are left out, as for
    // note.txt and doc.pdf. With one, an unknown extension counts as a mismatch, as for data.xyz.
    EXPECT_EQ(readJSON(result.directory / "File information.json"), nlohmann::json::parse(R"([
        {"name": "photo.JPG", "bytes": 40, "extensionType": "image/jpeg", "detectedSignature": "jpeg", "extensionMatchesSignature": true},
        {"name": "movie.mov", "bytes": 40, "extensionType": "video/quicktime", "detectedSignature": "mp4-family", "extensionMatchesSignature": true},
        {"name": "image.jpg", "bytes": 8, "extensionType": "image/jpeg", "detectedSignature": "png", "extensionMatchesSignature": false},
        {"name": "note.txt", "bytes": 3, "extensionType": "text/plain"},
        {"name": "short.wav", "bytes": 10, "extensionType": "audio/x-wav", "detectedSignature": "mp4-family", "extensionMatchesSignature": false},
        {"name": "sound.wav", "bytes": 12, "extensionType": "audio/x-wav", "detectedSignature": "wav", "extensionMatchesSignature": true},
        {"name": "doc.pdf", "bytes": 4, "extensionType": "application/pdf"},
        {"name": "data.xyz", "bytes": 4, "extensionType": "Unknown", "detectedSignature": "zip", "extensionMatchesSignature": false}
    ])"));
}

// The type of each extension comes from the desktop's MIME database, under the names the report
// has always used; the sound formats the catalog accepts and plain logs are known too.
TEST_F(FileProcessorTest, inspectNamesTheTypeOfEachExtension)
{
    const std::vector<std::pair<std::string, std::string>> table
        = {{"aif", "audio/x-aiff"}, {"aiff", "audio/x-aiff"}, {"caf", "audio/x-caf"}, {"log", "text/x-log"},
            {"opus", "audio/ogg"}, {"7z", "application/x-7z-compressed"}, {"aac", "audio/aac"},
            {"avi", "video/x-msvideo"}, {"bmp", "image/bmp"}, {"csv", "text/csv"}, {"doc", "application/msword"},
            {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"epub", "application/epub+zip"}, {"flac", "audio/flac"}, {"gif", "image/gif"}, {"gz", "application/gzip"},
            {"heic", "image/heic"}, {"heif", "image/heif"}, {"htm", "text/html"}, {"html", "text/html"},
            {"ico", "image/vnd.microsoft.icon"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"},
            {"js", "application/javascript"}, {"json", "application/json"}, {"m4a", "audio/mp4"},
            {"m4v", "video/x-m4v"}, {"md", "text/markdown"}, {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"},
            {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"}, {"odp", "application/vnd.oasis.opendocument.presentation"},
            {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
            {"odt", "application/vnd.oasis.opendocument.text"}, {"ogg", "audio/ogg"}, {"pdf", "application/pdf"},
            {"png", "image/png"}, {"ppt", "application/vnd.ms-powerpoint"},
            {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
            {"rtf", "application/rtf"}, {"svg", "image/svg+xml"}, {"tar", "application/x-tar"}, {"tif", "image/tiff"},
            {"tiff", "image/tiff"}, {"txt", "text/plain"}, {"wav", "audio/x-wav"}, {"webm", "video/webm"},
            {"webp", "image/webp"}, {"xls", "application/vnd.ms-excel"},
            {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}, {"xml", "application/xml"},
            {"zip", "application/zip"}, {"xyz", "Unknown"}, {"", "Unknown"}};
    std::vector<fs::path> inputs;
    for (const auto& [extension, type] : table)
        inputs.push_back(
            file("f" + std::to_string(inputs.size()) + (extension.empty() ? "" : "." + extension), bytesOf("abc")));
    const auto rows = readJSON(run(WorkflowID::inspectFiles, inputs).directory / "File information.json");
    ASSERT_EQ(rows.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(rows[i].at("extensionType"), table[i].second) << table[i].first;
}

TEST_F(FileProcessorTest, extractRefusalPublishesNothing)
{
    // The harmless entry comes first, so the test also shows that one unsafe path rejects the
    // whole archive and that fine.txt isn't published on its own.
    const auto archive = file("bad.zip", zip::archive({zip::file("fine.txt", "fine"), zip::file("../evil", "x")}));
    EXPECT_QUILLET_ERROR(unsafePath, run(WorkflowID::extractZIP, {archive}));
    EXPECT_TRUE(entries(m_destination).empty());
}

// The summary speaks of quarantine only where the files carry the mark: a file system without user
// attributes takes the files but no mark.
TEST_F(FileProcessorTest, extractionSaysQuarantinedOnlyWhereTheMarkHolds)
{
    const auto archive = file("box.zip", zip::archive({zip::file("a.txt", "a"), zip::file("sub/b.txt", "b")}));
    QUILLET_EXPECT_CHILD(QuilletTest::runOnPrivateMount(m_destination, "ramfs", "", [&]() -> std::string {
        const auto result = run(WorkflowID::extractZIP, {archive});
        if (result.outputs.size() != 2)
            return "expected two extracted files";
        if (result.summary != "Extracted 2 files. Links and unsafe paths were rejected.")
            return "summary: " + result.summary;
        if (L10n::text(result.summary, L10n::spanish)
            != "Se han extraído 2 archivos. Se han rechazado los enlaces y las rutas no seguras.")
            return "Spanish: " + L10n::text(result.summary, L10n::spanish);
        return {};
    }));
    EXPECT_EQ(run(WorkflowID::extractZIP, {archive}).summary,
        "Extracted 2 files. Links and unsafe paths were rejected; files remain quarantined.");
}

// The two rows cover both states of the optional fields. An empty one is written by leaving its
// key out, not as null, and reading must turn the missing key back into an empty optional for the
// rows to compare equal.
TEST(FileRecords, readBackWhatTheyWrite)
{
    const FileInfoRow full{"a.png", 8, "image/png", "png", true};
    const FileInfoRow bare{"a", 0, "Unknown", std::nullopt, std::nullopt};
    for (const auto& row : {full, bare})
        EXPECT_EQ(fileInfoRowFromJSON(JSONReader(toJSON(row))), row);
    EXPECT_FALSE(toJSON(bare).contains("detectedSignature"));
    const FileSizeRow size{"sub/a", 3};
    EXPECT_EQ(fileSizeRowFromJSON(JSONReader(toJSON(size))), size);
}

// Declared early because the two types need each other: EndToEnd takes a FileTaskRun& in its input
// maker, and FileTaskRun has EndToEnd as its parameter type.
class FileTaskRun;

// Each task end to end: queued request, durable run, published folder with its receipt.
struct EndToEnd
{
    std::string name;
    WorkflowID task;
    // Empty means the request carries no options and the task falls back on its own defaults.
    std::optional<WorkflowOptions> options;
    // Receives the running fixture, because the files must be created in that test's own folder,
    // which doesn't exist yet when the table is built.
    std::function<std::vector<fs::path>(FileTaskRun&)> inputs;
    std::set<std::string> published; // relative paths, receipt excluded
    std::string summaryStart;
};

void PrintTo(const EndToEnd& row, std::ostream* out)
{
    *out << row.name;
}

class FileTaskRun : public QuilletTest::JobFixture, public testing::WithParamInterface<EndToEnd>
{
public:
    // The table's input makers use the fixture's helpers.
    using JobFixture::file;
    using JobFixture::m_inputs;

protected:
    // Initialised from the base class's m_folder, which is already constructed at this point.
    fs::path m_workspace = m_folder.path() / "Workspaces";
};

TEST_P(FileTaskRun, publishesOneVerifiedFolder)
{
    const auto& row = GetParam();
    // row.inputs writes the files here, before the run. The same job is used afterwards for the
    // folder name and for recovery.
    const auto job = request(row.task, row.inputs(*this), row.options);
    const DurableExecutor executor(m_workspace,
        WorkflowExecutor(QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction()));
    const auto result = executor.run(job, nullptr, {});
    // The folder name can be worked out from the job alone, so the caller knows where the result
    // goes without asking the run.
    EXPECT_EQ(result.directory, m_destination / DurableExecutor::folderName(job));
    EXPECT_TRUE(result.summary.starts_with(row.summaryStart)) << result.summary;
    std::set<std::string> published;
    // Paths are made relative to the result folder and gathered in a set, so the order in which a
    // task reports its outputs doesn't matter.
    for (const auto& output : result.outputs)
        published.insert(output.lexically_relative(result.directory).string());
    EXPECT_EQ(published, row.published);
    // Extracted files carry the quarantine mark; nothing else does.
    for (const auto& output : result.outputs) {
        const UniqueFd fd(::open(output.c_str(), O_RDONLY | O_CLOEXEC));
        const auto mark = ExtendedAttributes::read(fd.get(), ExtendedAttributes::quarantineName, 256);
        // File systems without extended attributes can't hold the mark, so the check is skipped
        // there and not counted as a failure.
        if (mark.status != ExtendedAttributes::ReadStatus::unsupported) {
            // Comparing the two conditions checks both directions: an extracted file without the
            // mark fails, and so does any other task's output that has one.
            EXPECT_EQ(mark.status == ExtendedAttributes::ReadStatus::value, row.task == WorkflowID::extractZIP)
                << output;
        }
    }
    // After a completed run, the same job must still lead back to a result.
    EXPECT_TRUE(executor.recover(job).has_value());
}

const std::vector<EndToEnd> endToEndCases = {
    {"rename", WorkflowID::renameFiles, {},
        [](FileTaskRun& t) {
            return std::vector{t.file("a.txt", bytesOf("a")), t.file("b.txt", bytesOf("b"))};
        },
        {"001-a.txt", "002-b.txt", "Name map.json"}, "Saved 2 copies"},
    {"organise", WorkflowID::organizeFiles,
        WorkflowOptions{FileOptions{FileOptions::Organize{OrganizationRule::fileType}}},
        [](FileTaskRun& t) {
            return std::vector{t.file("a.txt", bytesOf("a")), t.file("b.png", bytesOf("b"))};
        },
        {"txt/a.txt", "png/b.png", "Name map.json"}, "Saved 2 copies"},
    {"createZIP", WorkflowID::createZIP, {},
        [](FileTaskRun& t) {
            return std::vector{t.file("Año 2024.txt", bytesOf("a")), t.file("日本.txt", bytesOf("b"))};
        },
        {"Archive.zip"}, "Packed 2 files into a verified ZIP archive."},
    {"extractZIP", WorkflowID::extractZIP, {},
        [](FileTaskRun& t) {
            return std::vector{t.file("in.zip",
                zip::archive({zip::folder("docs/"), zip::file("docs/a.txt", "text", true), zip::file("b.txt", "b")}))};
        },
        {"docs/a.txt", "b.txt"}, "Extracted 2 files."},
    {"duplicates", WorkflowID::findDuplicates, {},
        [](FileTaskRun& t) {
            return std::vector{t.file("a", bytesOf("x")), t.file("b", bytesOf("x"))};
        },
        {"Exact duplicates.json"}, "Found 1 group "},
    {"folderSizes", WorkflowID::folderSizes, {},
        [](FileTaskRun& t) {
            // The file is only there to be measured; the selected input is the folder that holds
            // it.
            t.file("tree/a", bytesOf("x"));
            return std::vector{t.m_inputs / "tree"};
        },
        {"Folder sizes.json"}, "Measured 1 visible file: 1 byte."},
    {"verify", WorkflowID::verifyChecksums, {},
        [](FileTaskRun& t) {
            // The default entry describes one byte "x", exactly what file a contains, so the run
            // ends with one match and nothing missing.
            return std::vector{
                t.file("a", bytesOf("x")), t.file("List.sha256.json", FileProcessor::json(manifestOf({entry("a")})))};
        },
        {"Checksum verification.json"}, "1 matched; 0 missing"},
    {"inspect", WorkflowID::inspectFiles, {},
        [](FileTaskRun& t) { return std::vector{t.file("a.pdf", bytesOf("%PDF-1.7"))}; }, {"File information.json"},
        "Inspected 1 file."},
};

INSTANTIATE_TEST_SUITE_P(Tasks,
    FileTaskRun,
    testing::ValuesIn(endToEndCases),
    [](const testing::TestParamInfo<EndToEnd>& info) { return info.param.name; });

} // namespace
