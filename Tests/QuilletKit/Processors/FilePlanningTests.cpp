#include "Processors/FilePlanning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Files/ResultWriter.h"
#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

namespace Quillet {

void PrintTo(const FilePlanEntry& entry, std::ostream* out)
{
    *out << "{" << entry.id << ", \"" << entry.originalName << "\", \"" << entry.outputName << "\", " << entry.bytes
         << "}";
}

} // namespace Quillet

namespace {

using namespace Quillet;
using Code = QuilletError::Code;
namespace fs = std::filesystem;

std::stop_token cancelledToken()
{
    static std::stop_source source;
    source.request_stop();
    return source.get_token();
}

// Midday local time, so the calendar day is the same in every time zone the tests may run in.
void setModified(const fs::path& file, int year, int month, int day)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&parts), 0}, {std::mktime(&parts), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Makes `relative` (parent folders included) with `content`.
fs::path makeFile(const fs::path& root, const std::string& relative, std::string_view content = "x")
{
    fs::path file = root / relative;
    fs::create_directories(file.parent_path());
    QuilletTest::writeFile(file, content);
    return file;
}

FileOptions renameOptions(std::string prefix,
    std::string suffix,
    std::string find,
    std::string replacement,
    bool sequence,
    bool includeDate,
    NameCase letterCase)
{
    return FileOptions{FileOptions::Rename{RenameOptions(std::move(prefix), std::move(suffix), std::move(find),
        std::move(replacement), sequence, includeDate, letterCase)}};
}

FileOptions plain(NameCase letterCase)
{
    return renameOptions("", "", "", "", false, false, letterCase);
}

FileOptions organize(OrganizationRule rule)
{
    return FileOptions{FileOptions::Organize{rule}};
}

const FileOptions createZIP{FileOptions::CreateZIP{}};

struct PlanCase
{
    std::string name;
    std::vector<std::string> inputs; // relative to the temporary folder
    FileOptions options;
    std::vector<std::string> outputNames;
    // Modification dates (year, month, day) by input; 2024-03-05 for the rest.
    std::vector<std::array<int, 3>> modified = {};

    friend void PrintTo(const PlanCase& row, std::ostream* out) { *out << row.name; }
};

class Plan : public testing::TestWithParam<PlanCase>
{
};

TEST_P(Plan, namesEveryInputInOrder)
{
    const PlanCase& row = GetParam();
    QuilletTest::TemporaryDirectory folder;
    std::vector<fs::path> inputs;
    std::vector<FilePlanEntry> expected;
    for (std::size_t i = 0; i < row.inputs.size(); ++i) {
        const std::string content(i + 1, 'x');
        inputs.push_back(makeFile(folder.path(), row.inputs[i], content));
        const std::array<int, 3> date = i < row.modified.size() ? row.modified[i] : std::array<int, 3>{2024, 3, 5};
        setModified(inputs.back(), date[0], date[1], date[2]);
        expected.push_back(FilePlanEntry{static_cast<std::int64_t>(i), inputs.back().filename().string(),
            row.outputNames[i], static_cast<std::int64_t>(content.size())});
    }
    EXPECT_EQ(FilePlanning::plan(inputs, row.options), expected);
}

INSTANTIATE_TEST_SUITE_P(FilePlanning,
    Plan,
    testing::Values(PlanCase{"renameWithEverySetting", {"Holiday Copy.JPG"},
                        renameOptions("IMG-", "-final", "Copy", "", true, true, NameCase::lowercase),
                        {"IMG-2024-03-05-001-holiday -final.JPG"}},
        PlanCase{"renameCountsFromOne", {"a.txt", "b.txt", "c.txt"},
            renameOptions("", "", "", "", true, false, NameCase::unchanged), {"001-a.txt", "002-b.txt", "003-c.txt"}},
        PlanCase{"replaceIsLiteralAndNonOverlapping", {"aaa.a.txt"},
            renameOptions("", "", "aa", "b", false, false, NameCase::unchanged), {"ba.a.txt"}},
        PlanCase{"upperCaseIsUnicodeFullMapping", {"straße.txt"}, plain(NameCase::uppercase), {"STRASSE.txt"}},
        PlanCase{
            "lowerCaseIgnoresTheUsersLanguage", {"İSTANBUL.PDF"}, plain(NameCase::lowercase), {"i\u0307stanbul.PDF"}},
        PlanCase{"dotFileAndTrailingDotHaveNoExtension", {".profile", "notes."}, plain(NameCase::uppercase),
            {".PROFILE", "NOTES."}},
        PlanCase{"sameNameFromTwoFolders", {"one/a.txt", "two/a.txt"}, createZIP, {"a.txt", "a (2).txt"}},
        PlanCase{"nameMapIsReserved", {"Name Map.JSON"}, createZIP, {"Name Map (2).JSON"}},
        PlanCase{"organiseByType", {"photo.JPG", "README", ".hidden", "x/photo.jpg"},
            organize(OrganizationRule::fileType),
            {"jpg/photo.JPG", "No extension/README", "No extension/.hidden", "jpg/photo (2).jpg"}},
        PlanCase{"organiseByMonth", {"scan.pdf", "other.pdf"}, organize(OrganizationRule::modifiedMonth),
            {"2023-11/scan.pdf", "2024-03/other.pdf"}, {{2023, 11, 30}}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// The month of one instant in a zone, planned in a child process so that TZ changes nowhere else.
std::string monthFolderIn(const char* zone, const fs::path& file)
{
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFDs[0]);
        std::string answer;
        try {
            ::setenv("TZ", zone, 1);
            answer = FilePlanning::plan(std::vector<fs::path>{file}, organize(OrganizationRule::modifiedMonth))
                         .at(0)
                         .outputName;
        } catch (const std::exception& error) {
            answer = error.what();
        }
        const ssize_t written = ::write(pipeFDs[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(pipeFDs[1]);
    std::string answer;
    char buffer[256];
    ssize_t count = 0;
    while ((count = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFDs[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

TEST(FilePlanning, datesAreInTheCurrentTimeZone)
{
    for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles"}) {
        if (!fs::exists(fs::path("/usr/share/zoneinfo") / zone))
            GTEST_SKIP() << "no time zone data for " << zone;
    }
    QuilletTest::TemporaryDirectory folder;
    const fs::path file = makeFile(folder.path(), "scan.pdf");
    // 2023-11-30 12:00 UTC: already December at UTC+14, still November at UTC-8.
    const timespec times[2] = {{1'701'345'600, 0}, {1'701'345'600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // Once the C library has read a zone, a later change of TZ must still be seen.
    FilePlanning::plan(std::vector<fs::path>{file}, organize(OrganizationRule::modifiedMonth));
    EXPECT_EQ(monthFolderIn("Pacific/Kiritimati", file), "2023-12/scan.pdf");
    EXPECT_EQ(monthFolderIn("America/Los_Angeles", file), "2023-11/scan.pdf");
    EXPECT_EQ(monthFolderIn("UTC", file), "2023-11/scan.pdf");
}

TEST(FilePlanning, emptyInputsNeedNoValidOptions)
{
    const std::vector<fs::path> none;
    EXPECT_TRUE(FilePlanning::plan(none, renameOptions("a/b", "", "", "", false, false, NameCase::unchanged)).empty());
}

TEST(FilePlanning, planFailuresReturnNothing)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path file = makeFile(folder.path(), "a.txt");
    const fs::path missing = folder.path() / "missing.txt";
    const fs::path link = folder.path() / "link.txt";
    fs::create_symlink(file, link);
    const std::vector<fs::path> one{file};
    const FileOptions badPrefix = renameOptions("a/b", "", "", "", false, false, NameCase::unchanged);
    const FileOptions longPrefix = renameOptions(std::string(60, 'p'), "", "", "", false, false, NameCase::unchanged);
    const fs::path longName = makeFile(folder.path(), std::string(200, 'n') + ".txt");

    EXPECT_QUILLET_ERROR(invalidOptions, FilePlanning::plan(one, badPrefix));
    EXPECT_QUILLET_ERROR(unreadableInput, FilePlanning::plan(std::vector<fs::path>{file, missing}, createZIP));
    EXPECT_QUILLET_ERROR(unsupportedInput, FilePlanning::plan(std::vector<fs::path>{folder.path()}, createZIP));
    EXPECT_QUILLET_ERROR(unsafePath, FilePlanning::plan(std::vector<fs::path>{link}, createZIP));
    EXPECT_QUILLET_ERROR(unsafePath, FilePlanning::plan(std::vector<fs::path>{fs::path("a.txt")}, createZIP));
    // 60 + 204 bytes: over the 240 bytes a name component may have.
    EXPECT_QUILLET_ERROR(unsafePath, FilePlanning::plan(std::vector<fs::path>{longName}, longPrefix));
    EXPECT_CANCELLED(FilePlanning::plan(one, createZIP, cancelledToken()));
}

TEST(FilePlanning, planEntryJSONBothWays)
{
    const FilePlanEntry entry{3, "a/b.txt", "jpg/a (2).txt", 1024};
    const std::string golden = "{\n"
                               "  \"bytes\" : 1024,\n"
                               "  \"id\" : 3,\n"
                               "  \"originalName\" : \"a/b.txt\",\n"
                               "  \"outputName\" : \"jpg/a (2).txt\"\n"
                               "}";
    const std::vector<std::byte> written = FileProcessor::json(entry);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()), written.size()), golden);
    const nlohmann::json parsed = JSONReader::parse(golden);
    EXPECT_EQ(filePlanEntryFromJSON(JSONReader(parsed)), entry);

    nlohmann::json missing = parsed;
    missing.erase("bytes");
    EXPECT_THROW(filePlanEntryFromJSON(JSONReader(missing)), DecodingError);
    nlohmann::json wrongType = parsed;
    wrongType["id"] = "3";
    EXPECT_THROW(filePlanEntryFromJSON(JSONReader(wrongType)), DecodingError);
}

std::vector<std::string> relativeNames(const std::vector<fs::path>& found, const fs::path& root)
{
    std::vector<std::string> names;
    for (const fs::path& file : found)
        names.push_back(fs::relative(file, root).string());
    return names;
}

TEST(FilePlanning, listsDepthFirstInNameOrderWithoutHiddenEntries)
{
    QuilletTest::TemporaryDirectory folder;
    for (const char* name : {"b.txt", "a/z.txt", "A.txt", "c/d/e.txt", "c/a.txt", ".hidden", ".cache/inside.txt",
             "c/.DS_Store", "empty/.keep"})
        makeFile(folder.path(), name);
    fs::create_directories(folder.path() / "bundle.app" / "Contents");
    makeFile(folder.path(), "bundle.app/Contents/info.txt");

    const std::vector<fs::path> found = FilePlanning::files(folder.path(), FilePlanning::sourceFolderFileLimit);
    // No folder counts as a package on Linux: "bundle.app" is walked like any folder.
    EXPECT_EQ(relativeNames(found, folder.path()),
        (std::vector<std::string>{
            "A.txt", "a/z.txt", "b.txt", "bundle.app/Contents/info.txt", "c/a.txt", "c/d/e.txt"}));
    for (const fs::path& file : found)
        EXPECT_TRUE(file.is_absolute());
}

struct LimitCase
{
    std::string name;
    std::function<void(const fs::path&)> make;
    std::int64_t limit;
    std::optional<Code> error;

    friend void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.name; }
};

void makeFiles(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d", i);
        std::ofstream(folder / name).put('x');
    }
}

void makeNested(const fs::path& root, int levels)
{
    fs::path folder = root;
    for (int i = 1; i <= levels; ++i)
        folder /= std::to_string(i);
    fs::create_directories(folder);
}

class Limits : public testing::TestWithParam<LimitCase>
{
};

TEST_P(Limits, failRatherThanCutShort)
{
    const LimitCase& row = GetParam();
    QuilletTest::TemporaryDirectory folder;
    row.make(folder.path());
    if (row.error)
        EXPECT_EQ(QuilletTest::unlessThrows(*row.error, [&] { FilePlanning::files(folder.path(), row.limit); }), "");
    else
        EXPECT_NO_THROW(FilePlanning::files(folder.path(), row.limit));
}

INSTANTIATE_TEST_SUITE_P(FilePlanning,
    Limits,
    testing::Values(LimitCase{"filesAtTheLimit", [](const fs::path& root) { makeFiles(root, 300); }, 300, std::nullopt},
        LimitCase{
            "oneFileOverTheLimit", [](const fs::path& root) { makeFiles(root, 301); }, 300, Code::workloadTooLarge},
        LimitCase{"filesOverTheLimitAcrossFolders",
            [](const fs::path& root) {
                makeFiles(root / "a", 150);
                makeFiles(root / "b", 151);
            },
            300, Code::workloadTooLarge},
        LimitCase{"twelveLevelsDeep", [](const fs::path& root) { makeNested(root, 12); }, 300, std::nullopt},
        LimitCase{"thirteenLevelsDeepAndEmpty", [](const fs::path& root) { makeNested(root, 13); }, 300,
            Code::workloadTooLarge},
        LimitCase{"entriesInOneFolderAtTheLimit", [](const fs::path& root) { makeFiles(root, 10'000); }, 10'000,
            std::nullopt},
        LimitCase{"entriesInOneFolderOverTheLimit",
            [](const fs::path& root) {
                makeFiles(root, 9'999);
                fs::create_directories(root / "g1");
                fs::create_directories(root / "g2");
            },
            20'000, Code::workloadTooLarge},
        LimitCase{"linkToAFileDeepInside",
            [](const fs::path& root) {
                makeFile(root, "a/b/real.txt");
                fs::create_symlink(root / "a/b/real.txt", root / "a/b/z-link.txt");
            },
            300, Code::unsafePath},
        LimitCase{"danglingLinkToAFolder",
            [](const fs::path& root) { fs::create_directory_symlink(root / "nowhere", root / "gone"); }, 300,
            Code::unsafePath},
        LimitCase{"namedPipe", [](const fs::path& root) { ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0); }, 300,
            Code::unsupportedInput},
        LimitCase{
            "nameThatIsNotUTF8", [](const fs::path& root) { makeFile(root, "bad\xff.txt"); }, 300, Code::unsafePath}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(FilePlanning, listingRefusesWhatIsNotAFolder)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path file = makeFile(folder.path(), "a.txt");
    fs::create_directory(folder.path() / "real");
    fs::create_directory_symlink(folder.path() / "real", folder.path() / "link");

    EXPECT_QUILLET_ERROR(unsupportedInput, FilePlanning::files(file, 300));
    EXPECT_QUILLET_ERROR(unsafePath, FilePlanning::files(folder.path() / "link", 300));
    EXPECT_QUILLET_ERROR(unreadableInput, FilePlanning::files(folder.path() / "missing", 300));
    EXPECT_QUILLET_ERROR(unsafePath, FilePlanning::files(folder.path() / "real" / ".." / "real", 300));
}

// A folder the user may not list is an unreadable input, never an error outside the library's own.
TEST(FilePlanning, unlistableFolderIsUnreadableInput)
{
    QuilletTest::TemporaryDirectory folder;
    fs::permissions(folder.path(), fs::perms(0755));
    const fs::path closed = folder.path() / "closed";
    makeFile(closed, "a.txt");
    fs::permissions(closed, fs::perms::none);
    QUILLET_EXPECT_CHILD(QuilletTest::runAsUnprivileged(
        [&] { return QuilletTest::unlessThrows(Code::unreadableInput, [&] { FilePlanning::files(closed, 300); }); }));
    fs::permissions(closed, fs::perms::owner_all);
}

TEST(FilePlanning, cancelledWalkStops)
{
    QuilletTest::TemporaryDirectory folder;
    makeFile(folder.path(), "a/b.txt");
    std::vector<fs::path> found;
    EXPECT_CANCELLED(FilePlanning::files(folder.path(), 300, cancelledToken()));
    EXPECT_CANCELLED(FilePlanning::visit(folder.path(), 0, found, 300, cancelledToken()));
}

struct DigestCase
{
    std::string name;
    std::string content;
    std::string sha256;

    friend void PrintTo(const DigestCase& row, std::ostream* out) { *out << row.name; }
};

class Digest : public testing::TestWithParam<DigestCase>
{
};

TEST_P(Digest, isLowerCaseHex)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path file = makeFile(folder.path(), "data", GetParam().content);
    EXPECT_EQ(FilePlanning::digest(file), GetParam().sha256);
}

// Vectors of FIPS 180-2; the million "a" also spans a whole read piece and part of the next.
INSTANTIATE_TEST_SUITE_P(FilePlanning,
    Digest,
    testing::Values(DigestCase{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"twoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"millionA", std::string(1'000'000, 'a'),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        DigestCase{"overOnePiece", std::string(1'048'576 * 2 + 3, 'a'),
            // computed by a second implementation (Python's hashlib) over the same bytes
            "94444f79251aaf2956ac6d46ef04f4e1cb8aa188d97f21fecd00e068e2b235b2"}),
    [](const testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

TEST(FilePlanning, digestFailsAsTheStreamingRead)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path file = makeFile(folder.path(), "data", "abc");
    EXPECT_QUILLET_ERROR(unreadableInput, FilePlanning::digest(folder.path() / "missing"));
    EXPECT_QUILLET_ERROR(unsupportedInput, FilePlanning::digest(folder.path()));
    EXPECT_CANCELLED(FilePlanning::digest(file, cancelledToken()));
}

} // namespace
