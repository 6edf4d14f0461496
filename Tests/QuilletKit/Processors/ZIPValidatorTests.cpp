/*
 * Builds small ZIP archives in memory, bends one header field or size at a time, and checks
 * whether the archive is counted or refused with invalidArchive. A row of the table holds a
 * function that builds its archive when the test calls it; the parameterised test passes those
 * bytes to directoryCount. Two further tests go past the table: one reads the parsed records field
 * by field, the other covers the longest comment and a bare end signature.
 */
#include "Processors/ArchiveProcessor.h"
#include "Processors/ZIPValidator.h"

#include "Support/ErrorChecks.h"
#include "Support/ZIPFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quillet;
namespace zip = QuilletTest::ZIPFixtures;

namespace {

std::vector<std::byte> bytesOf(std::string_view text)
{
    std::vector<std::byte> bytes;
    for (char c : text)
        bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

// The name has 5 bytes and the stored text 14, so the local header and data fill 30 + 5 + 14 = 49
// bytes and the directory starts at offset 49. Several rows below depend on these sizes, so
// another name or text means recalculating them.
zip::Layout oneFile(const std::function<void(zip::Entry&)>& change = {})
{
    zip::Layout layout;
    layout.entries.push_back(zip::file("a.txt", "hello, archive"));
    if (change)
        change(layout.entries.front());
    return layout;
}

// The names differ (f0.txt, f1.txt and so on), so a refusal of 301 entries comes from their number
// and not from a repeated name.
zip::Layout withEntries(std::size_t count)
{
    zip::Layout layout;
    for (std::size_t i = 0; i < count; ++i)
        layout.entries.push_back(zip::file("f" + std::to_string(i) + ".txt", "x"));
    return layout;
}

// One row: the archive and the count it must give, or 0 for invalidArchive.
struct Case
{
    std::string name;
    std::function<std::vector<std::byte>()> archive;
    std::int64_t count;
};

class DirectoryCount : public testing::TestWithParam<Case>
{
};

TEST_P(DirectoryCount, acceptsOnlyTheStrictLayout)
{
    const auto bytes = GetParam().archive();
    if (GetParam().count > 0) {
        EXPECT_EQ(ArchiveProcessor::directoryCount(bytes), GetParam().count);
    } else {
        EXPECT_QUILLET_ERROR(invalidArchive, ArchiveProcessor::directoryCount(bytes));
    }
}

// The lambda keeps its own copy of the layout, so it stays valid after the caller's layout is
// gone.
std::function<std::vector<std::byte>()> from(zip::Layout layout)
{
    return [layout] { return zip::archive(layout); };
}

// The change runs here, while the table is being built; only turning the layout into bytes waits
// for the test.
std::function<std::vector<std::byte>()> entry(std::function<void(zip::Entry&)> change)
{
    return from(oneFile(std::move(change)));
}

std::function<std::vector<std::byte>()> layout(std::function<void(zip::Layout&)> change)
{
    zip::Layout base = oneFile();
    change(base);
    return from(base);
}

// Limits come in pairs where they can: compressed size 14 ends at 49, where the directory starts,
// while 15 ends at 50, inside it. The directory's real size is 46 + 5 = 51, so 47 + 5 is one too
// many. Unix file modes sit in the upper 16 bits of the external attributes, hence the shifts; the
// DOS value 0x20 leaves those bits zero and is accepted.
const std::vector<Case> cases = {
    {"oneStoredFile", from(oneFile()), 1},
    {"oneDeflatedFile", entry([](zip::Entry& e) { e.deflate = true; }), 1},
    {"aFolderAndAFile",
        [] {
            return zip::archive({zip::folder("docs/"), zip::file("docs/a.txt", "a")});
        },
        2},
    {"threeHundredEntries", from(withEntries(300)), 300},
    {"threeHundredAndOneEntries", from(withEntries(301)), 0},
    {"noEntries", from(zip::Layout{}), 0},
    {"twentyOneBytes", [] { return std::vector<std::byte>(21); }, 0},
    {"oneByteAfterTheComment", layout([](zip::Layout& l) { l.trailing = {std::byte{0}}; }), 0},
    {"commentHoldingAnEndSignature", layout([](zip::Layout& l) { l.comment = std::string("note PK\x05\x06 end"); }), 1},
    {"commentLengthShortOfTheEnd", layout([](zip::Layout& l) {
         // The comment has 3 bytes but the record announces 2, so one byte lies beyond the stated
         // end.
         l.comment = "abc";
         l.commentLength = 2;
     }),
        0},
    {"secondDisk", layout([](zip::Layout& l) { l.thisDisk = 1; }), 0},
    {"directoryOnAnotherDisk", layout([](zip::Layout& l) { l.directoryDisk = 1; }), 0},
    {"recordsOnDiskDifferFromTotal", layout([](zip::Layout& l) { l.recordsOnDisk = 2; }), 0},
    {"directorySizeOffByOne", layout([](zip::Layout& l) { l.directorySize = 47 + 5; }), 0},
    {"directoryOffsetPastTheEndRecord", layout([](zip::Layout& l) { l.directoryOffset = 0x00FFFFFF; }), 0},
    {"gapBeforeTheEndRecord", layout([](zip::Layout& l) { l.beforeEndRecord = std::vector<std::byte>(4); }), 0},
    {"encrypted", entry([](zip::Entry& e) { e.flags |= 0x1; }), 0},
    {"stronglyEncrypted", entry([](zip::Entry& e) { e.flags |= 0x40; }), 0},
    {"methodTwelve", entry([](zip::Entry& e) { e.method = 12; }), 0},
    {"zip64CompressedSize", entry([](zip::Entry& e) { e.compressedSize = 0xFFFFFFFF; }), 0},
    {"zip64ExtraField",
        entry([](zip::Entry& e) { e.centralExtra = zip::extraBlock(0x0001, std::vector<std::byte>(8)); }), 0},
    {"zip64LocalExtraField",
        entry([](zip::Entry& e) { e.localExtra = zip::extraBlock(0x0001, std::vector<std::byte>(8)); }), 0},
    {"otherExtraField",
        entry([](zip::Entry& e) { e.centralExtra = zip::extraBlock(0x7875, std::vector<std::byte>(11)); }), 1},
    {"symbolicLink", entry([](zip::Entry& e) { e.externalAttributes = 0120777u << 16; }), 0},
    {"fifo", entry([](zip::Entry& e) { e.externalAttributes = 0010644u << 16; }), 0},
    {"characterDevice", entry([](zip::Entry& e) { e.externalAttributes = 0020644u << 16; }), 0},
    {"dosAttributesOnly", entry([](zip::Entry& e) { e.externalAttributes = 0x20; }), 1},
    {"entryOnAnotherDisk", entry([](zip::Entry& e) { e.diskStart = 1; }), 0},
    {"uncompressedAtTheLimit", entry([](zip::Entry& e) { e.uncompressedSize = 128'000'000; }), 1},
    {"uncompressedPastTheLimit", entry([](zip::Entry& e) { e.uncompressedSize = 128'000'001; }), 0},
    {"localHeaderPastTheDirectory", entry([](zip::Entry& e) { e.localOffset = 1000; }), 0},
    {"localHeaderSignature", entry([](zip::Entry& e) { e.localOffset = 1; }), 0},
    {"localFlagsDiffer", entry([](zip::Entry& e) { e.localFlags = 0; }), 0},
    {"localMethodDiffers", entry([](zip::Entry& e) { e.localMethod = 8; }), 0},
    {"localNameLengthDiffers", entry([](zip::Entry& e) { e.localName = "ab.txt"; }), 0},
    {"localNameDiffers", entry([](zip::Entry& e) { e.localName = "b.txt"; }), 0},
    {"dataReachingTheDirectory", entry([](zip::Entry& e) { e.compressedSize = 15; }), 0},
    {"dataEndingAtTheDirectory", entry([](zip::Entry& e) { e.compressedSize = 14; }), 1},
};

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts,
    DirectoryCount,
    testing::ValuesIn(cases),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ZIPValidator, returnsEachRecordAsWritten)
{
    const auto bytes = zip::archive({zip::file("a.txt", "abc"), zip::file("Año/b.txt", "defg", true)});
    const auto records = ZIPValidator::records(bytes);
    // Stops the test on a wrong count, because the lines below index both records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "a.txt");
    EXPECT_EQ(records[0].localOffset, 0u);
    EXPECT_EQ(records[0].uncompressedSize, 3u);
    EXPECT_EQ(records[1].name, "Año/b.txt");
    EXPECT_EQ(records[1].method, 8u);
    EXPECT_EQ(records[1].uncompressedSize, 4u);
    // The second local header follows the first one's 30 fixed bytes, 5 name bytes and 3 data
    // bytes, at offset 38.
    EXPECT_EQ(records[1].localOffset, 30u + 5u + 3u);
}

TEST(ZIPValidator, findsTheEndRecordBehindTheLongestComment)
{
    zip::Layout layout = oneFile();
    // 65,535 is the most a 16-bit comment length can state, so the end record starts 22 + 65,535 =
    // 65,557 bytes before the end of the archive.
    layout.comment = std::string(65'535, 'c');
    EXPECT_EQ(ArchiveProcessor::directoryCount(zip::archive(layout)), 1);
    // The signature alone is 4 bytes, too short for the 22-byte record it announces.
    EXPECT_QUILLET_ERROR(invalidArchive, ArchiveProcessor::directoryCount(bytesOf("PK\x05\x06")));
}

} // namespace
