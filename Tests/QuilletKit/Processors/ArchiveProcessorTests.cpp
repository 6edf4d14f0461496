#include "Processors/ArchiveProcessor.h"

#include "Core/Cancellation.h"
#include "Processors/ZIPValidator.h"
#include "Support/ErrorChecks.h"
#include "Support/ExternalTools.h"
#include "Support/FileFixtures.h"
#include "Support/JobFixture.h"
#include "Support/ZIPFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>

using namespace Quillet;
namespace fs = std::filesystem;
namespace zip = QuilletTest::ZIPFixtures;
using Code = QuilletError::Code;

namespace {

using Files = std::map<std::string, std::string>;

Files decoded(std::span<const std::byte> archive)
{
    Files files;
    ArchiveProcessor::decode(archive, [&](const std::string& path, std::span<const std::byte> bytes) {
        files[path] = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
    return files;
}

// One row: the entries of an archive and either the files it extracts or the error it fails with,
// with nothing handed on.
struct Case
{
    std::string name;
    std::function<std::vector<zip::Entry>()> entries;
    Files extracted;
    std::optional<Code> error;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

class Decode : public testing::TestWithParam<Case>
{
};

TEST_P(Decode, extractsOrRefusesBeforeAnyByteIsHandedOn)
{
    const auto archive = zip::archive(GetParam().entries());
    if (!GetParam().error) {
        EXPECT_EQ(decoded(archive), GetParam().extracted);
        // Checking alone, with nothing collected, counts the same files.
        EXPECT_EQ(ArchiveProcessor::verify(archive), static_cast<std::int64_t>(GetParam().extracted.size()));
        return;
    }
    EXPECT_EQ(QuilletTest::unlessThrows(*GetParam().error, [&] { ArchiveProcessor::verify(archive); }), "");
    // Every refusal here comes before any file is extracted.
    int handedOn = 0;
    const std::string outcome = QuilletTest::unlessThrows(*GetParam().error, [&] {
        ArchiveProcessor::decode(archive, [&](const std::string&, std::span<const std::byte>) { ++handedOn; });
    });
    EXPECT_EQ(outcome, "");
    // Only a fault found while inflating comes after earlier files were handed on.
    if (GetParam().name.find("After") == std::string::npos) {
        EXPECT_EQ(handedOn, 0);
    }
}

std::vector<zip::Entry> files(std::vector<std::string> names)
{
    std::vector<zip::Entry> entries;
    for (auto& name : names)
        entries.push_back(zip::file(std::move(name), "x"));
    return entries;
}

std::function<std::vector<zip::Entry>()> named(std::vector<std::string> names)
{
    return [names] { return files(names); };
}

zip::Entry expanding(std::size_t size, std::size_t compressed)
{
    zip::Entry entry;
    entry.name = "bomb.bin";
    entry.content = zip::compressibleTo(size, compressed);
    entry.deflate = true;
    if (zip::deflated(entry.content).size() != compressed)
        throw std::logic_error("no content deflates to that size");
    return entry;
}

zip::Entry declaredLarger(std::size_t compressed, std::uint32_t declared)
{
    zip::Entry entry = expanding(100'000, compressed);
    entry.uncompressedSize = declared;
    return entry;
}

const std::vector<Case> cases = {
    {"nestedFiles",
        [] {
            return std::vector{zip::folder("docs/"), zip::file("docs/a.txt", "A", true), zip::file("b", "B")};
        },
        {{"docs/a.txt", "A"}, {"b", "B"}}, {}},
    {"unicodeNames", named({"Año 2024.txt", "日本.txt"}), {{"Año 2024.txt", "x"}, {"日本.txt", "x"}}, {}},
    {"eightLevels", named({"1/2/3/4/5/6/7/8"}), {{"1/2/3/4/5/6/7/8", "x"}}, {}},
    {"nineLevels", named({"1/2/3/4/5/6/7/8/9"}), {}, Code::unsafePath},
    {"parentTraversal", named({"../x"}), {}, Code::unsafePath},
    {"nestedTraversal", named({"a/../../x"}), {}, Code::unsafePath},
    {"currentFolder", named({"a/./x"}), {}, Code::unsafePath},
    {"absoluteName", named({"/etc/x"}), {}, Code::unsafePath},
    {"backslashName", named({"a\\..\\x"}), {}, Code::unsafePath},
    {"driveLetter", named({"C:x"}), {}, Code::unsafePath},
    {"emptyComponent", named({"a//x"}), {}, Code::unsafePath},
    // Refused by the reader already: a name flagged UTF-8 may hold no control character.
    {"controlCharacter", named({"a\x01.txt"}), {}, Code::invalidArchive},
    {"hiddenFile", named({".env"}), {}, Code::unsafePath},
    {"hiddenFolder", named({"a/.git/config"}), {}, Code::unsafePath},
    {"exactTwins", named({"a.txt", "a.txt"}), {}, Code::unsafePath},
    {"exactTwinFolders",
        [] {
            return std::vector{zip::folder("a/"), zip::file("a/b.txt", "x"), zip::folder("a/")};
        },
        {}, Code::unsafePath},
    {"nulInName", named({std::string("a\0b.txt", 7)}), {}, Code::unsafePath},
    {"caseFoldedTwins", named({"Docs/a.txt", "docs/A.TXT"}), {}, Code::unsafePath},
    {"composedAndDecomposedTwins", named({"caf\u00E9.txt", "cafe\u0301.txt"}), {}, Code::unsafePath},
    {"fileThenFolderOfThatName", named({"a", "a/b.txt"}), {}, Code::unsafePath},
    {"folderEntryThenFileOfThatName",
        [] {
            return std::vector{zip::folder("a/"), zip::file("a", "x")};
        },
        {}, Code::unsafePath},
    {"fileInFolderThenFileOfThatName", named({"a/b.txt", "a"}), {}, Code::workloadTooLarge},
    {"onlyFolders",
        [] {
            return std::vector{zip::folder("a/"), zip::folder("a/b/")};
        },
        {}, Code::invalidArchive},
    {"expansionAtTheLimit", [] { return std::vector{expanding(100'000, 1000)}; },
        {{"bomb.bin",
            [] {
                const auto content = zip::compressibleTo(100'000, 1000);
                return std::string(reinterpret_cast<const char*>(content.data()), content.size());
            }()}},
        {}},
    {"expansionPastTheLimit", [] { return std::vector{declaredLarger(1000, 100'001)}; }, {}, Code::workloadTooLarge},
    {"crcMismatch",
        [] {
            auto entry = zip::file("a.txt", "payload");
            entry.crc = 0x12345678;
            return std::vector{entry};
        },
        {}, Code::invalidArchive},
    {"deflatedCRCMismatch",
        [] {
            auto entry = zip::file("a.txt", "payload payload", true);
            entry.crc = 0x12345678;
            return std::vector{entry};
        },
        {}, Code::invalidArchive},
    {"deflatedLongerThanDeclared",
        [] {
            auto entry = zip::file("a.txt", "payload payload", true);
            entry.uncompressedSize = 7;
            return std::vector{entry};
        },
        {}, Code::invalidArchive},
    {"deflatedShorterThanDeclared",
        [] {
            auto entry = zip::file("a.txt", "payload", true);
            entry.uncompressedSize = 9;
            return std::vector{entry};
        },
        {}, Code::invalidArchive},
    {"resourceCopiesAreLeftOut",
        [] {
            return std::vector{zip::file("photo.jpg", "jpeg"), zip::folder("__MACOSX/"),
                zip::file("__MACOSX/._photo.jpg", "resource")};
        },
        {{"photo.jpg", "jpeg"}}, {}},
    {"resourceFolderStillChecked", named({"ok.txt", "__MACOSX/../../x"}), {}, Code::unsafePath},
    {"onlyResourceCopies", named({"__MACOSX/._a"}), {}, Code::invalidArchive},
    {"damagedAfterAGoodFile",
        [] {
            auto bad = zip::file("b.txt", "payload");
            bad.crc = 1;
            return std::vector{zip::file("a.txt", "fine"), bad};
        },
        {}, Code::invalidArchive},
};

INSTANTIATE_TEST_SUITE_P(Entries, Decode, testing::ValuesIn(cases), [](const testing::TestParamInfo<Case>& info) {
    return info.param.name;
});

TEST(ArchiveDecode, refusesAnArchiveOverTheLimitBeforeLookingAtIt)
{
    std::vector<std::byte> archive(ArchiveProcessor::maximumArchiveBytes + 1);
    EXPECT_QUILLET_ERROR(workloadTooLarge, ArchiveProcessor::decode(archive, [](auto&&...) {}));
    archive.resize(ArchiveProcessor::maximumArchiveBytes);
    EXPECT_QUILLET_ERROR(invalidArchive, ArchiveProcessor::decode(archive, [](auto&&...) {}));
}

TEST(ArchiveDecode, stopsAtTheFirstEntryOnceCancelledAndPassesTheConsumersErrorOn)
{
    const auto archive = zip::archive(files({"a", "b"}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_CANCELLED(ArchiveProcessor::decode(
        archive, [](auto&&...) {}, stop.get_token()));
    EXPECT_CANCELLED(ArchiveProcessor::verify(archive, stop.get_token()));
    EXPECT_QUILLET_ERROR(insufficientSpace, ArchiveProcessor::decode(archive, [](const std::string&, auto&&) {
        throw QuilletError(Code::insufficientSpace);
    }));
}

class ArchiveTools : public QuilletTest::JobFixture
{
protected:
    // Runs a tool in `folder`; its exit status must be 0.
    static std::string runIn(const fs::path& folder, std::vector<std::string> arguments)
    {
        const auto result = QuilletTest::runTool(arguments, folder);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }
};

TEST_F(ArchiveTools, extractsArchivesOfZipAndPythonExactly)
{
    const std::string big = [] {
        std::string text;
        for (int i = 0; i < 4000; ++i)
            text += std::to_string(i * 7919 % 10007) + ",";
        return text;
    }();
    file("tree/a.txt", QuilletTest::bytesOf("first"));
    file("tree/sub/Año.txt", QuilletTest::bytesOf(big));
    file("tree/empty.txt", {});
    runIn(m_inputs / "tree", {"zip", "-q", "-r", "-X", (m_inputs / "zip.zip").string(), "."});
    const Files expected = {{"a.txt", "first"}, {"sub/Año.txt", big}, {"empty.txt", ""}};
    EXPECT_EQ(decoded(QuilletTest::readBytes(m_inputs / "zip.zip")), expected);

    runIn(m_inputs,
        {"python3", "-c",
            "import zipfile, os\n"
            "with zipfile.ZipFile('python.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    for root, _, names in os.walk('tree'):\n"
            "        for n in names:\n"
            "            p = os.path.join(root, n)\n"
            "            z.write(p, os.path.relpath(p, 'tree'))\n"});
    EXPECT_EQ(decoded(QuilletTest::readBytes(m_inputs / "python.zip")), expected);
}

TEST_F(ArchiveTools, createsAnArchiveThatUnzipListsAndTestsWithItsNames)
{
    const auto first = file("Año 2024.txt", QuilletTest::bytesOf("año"));
    const auto second = file("日本.txt", QuilletTest::bytesOf("日本語"));
    const auto third = file("other/notes.txt", QuilletTest::bytesOf("plain"));
    const auto twin = file("more/notes.txt", QuilletTest::bytesOf("twin"));
    OutputTransaction transaction(m_destination, UUID::random().uppercaseString());
    const std::vector<fs::path> inputs = {first, second, third, twin};
    ArchiveProcessor::create(inputs, transaction);
    const auto folder = transaction.publish("Archive", false).folder;
    const auto archive = QuilletTest::readBytes(folder / "Archive.zip");

    EXPECT_EQ(decoded(archive),
        (Files{{"Año 2024.txt", "año"}, {"日本.txt", "日本語"}, {"notes.txt", "plain"}, {"notes (2).txt", "twin"}}));
    for (const auto& record : ZIPValidator::records(archive)) {
        EXPECT_EQ(record.method, 0u) << record.name;
        EXPECT_EQ(record.flags & 0x0800, 0x0800) << record.name;
        EXPECT_EQ(record.externalAttributes >> 16, 0100600u) << record.name;
        const auto local = static_cast<unsigned>(archive[record.localOffset + 7]) << 8;
        EXPECT_EQ(local & 0x0800, 0x0800u) << record.name;
        // Made by Unix.
        EXPECT_EQ(static_cast<unsigned>(archive[record.centralOffset + 5]), 3u) << record.name;
    }
    const std::string listing = runIn(folder, {"unzip", "-l", "Archive.zip"});
    EXPECT_NE(listing.find("Año 2024.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("日本.txt"), std::string::npos) << listing;
    EXPECT_NE(runIn(folder, {"unzip", "-t", "Archive.zip"}).find("No errors detected"), std::string::npos);
}

TEST_F(ArchiveTools, packsAnInputReadInSlicesAndRefusesOneLongerThanPlanned)
{
    // Many slices of the writer's reads, with no two alike.
    std::string large(1'000'003, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    const std::vector<fs::path> inputs = {file("large.txt", QuilletTest::bytesOf(large)), file("empty.txt", {})};
    OutputTransaction transaction(m_destination, UUID::random().uppercaseString());
    ArchiveProcessor::create(inputs, transaction);
    const auto folder = transaction.publish("Archive", false).folder;
    EXPECT_EQ(
        decoded(QuilletTest::readBytes(folder / "Archive.zip")), (Files{{"large.txt", large}, {"empty.txt", ""}}));

    // The process's own status file says it is empty, and is not: as a file grown after planning.
    const fs::path status = "/proc/" + std::to_string(::getpid()) + "/status";
    OutputTransaction refused(m_destination, UUID::random().uppercaseString());
    EXPECT_QUILLET_ERROR(inputChanged, ArchiveProcessor::create(std::vector<fs::path>{status}, refused));
}

TEST_F(ArchiveTools, refusesBeforeReadingInputsOverTheLimitOrThatExtractionWouldRefuse)
{
    const auto first = sized("a.bin", 60'000'000);
    const auto second = sized("b.bin", 60'000'001);
    OutputTransaction transaction(m_destination, UUID::random().uppercaseString());
    const std::vector<fs::path> large = {first, second};
    EXPECT_QUILLET_ERROR(workloadTooLarge, ArchiveProcessor::create(large, transaction));
    const std::vector<fs::path> hidden
        = {file("notes.txt", QuilletTest::bytesOf("n")), file(".env", QuilletTest::bytesOf("KEY=1"))};
    EXPECT_QUILLET_ERROR(unsupportedInput, ArchiveProcessor::create(hidden, transaction));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_CANCELLED(ArchiveProcessor::create(std::vector<fs::path>{hidden.front()}, transaction, stop.get_token()));
}

} // namespace
