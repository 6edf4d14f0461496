#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Stores/InputStamp.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

using namespace Quillet;
using namespace QuilletTest;

namespace {

void setModified(const std::filesystem::path& file, time_t seconds, long nanoseconds)
{
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

InputStamp throughTheJournal(const InputStamp& stamp)
{
    auto text = JSONWriter::storedState(toJSON(stamp));
    auto document = JSONReader::parse(text);
    return inputStampFromJSON(JSONReader(document));
}

class InputStampTest : public testing::Test
{
protected:
    std::filesystem::path file() const { return m_folder.path() / "photo.jpg"; }
    TemporaryDirectory m_folder;
};

TEST_F(InputStampTest, storedStampEqualsAFreshStampOfTheUnchangedFile)
{
    writeFile(file(), "12345");
    // Nanoseconds that a trip through a microsecond date would not keep.
    for (long nanoseconds : {0L, 1L, 123'456'789L, 999'999'999L}) {
        setModified(file(), 1'718'000'000, nanoseconds);
        auto queued = InputStamp::of(file());
        EXPECT_EQ(queued.bytes, 5);
        EXPECT_EQ(throughTheJournal(queued), InputStamp::of(file())) << nanoseconds;
        EXPECT_EQ(throughTheJournal(throughTheJournal(queued)), queued) << nanoseconds;
    }
}

TEST_F(InputStampTest, changedMovedOrReplacedInputsDiffer)
{
    writeFile(file(), "12345");
    setModified(file(), 1'718'000'000, 500);
    auto queued = throughTheJournal(InputStamp::of(file()));

    // A millisecond later; the stored double resolves about a tenth of a microsecond in this century.
    setModified(file(), 1'718'000'000, 1'000'500);
    EXPECT_NE(InputStamp::of(file()), queued) << "touched";
    setModified(file(), 1'718'000'000, 500);
    EXPECT_EQ(InputStamp::of(file()), queued);

    // Same size and date, another file put in its place.
    writeFile(m_folder.path() / "other.jpg", "54321");
    setModified(m_folder.path() / "other.jpg", 1'718'000'000, 500);
    std::filesystem::rename(file(), m_folder.path() / "moved.jpg");
    EXPECT_QUILLET_ERROR(unreadableInput, InputStamp::of(file()));
    std::filesystem::rename(m_folder.path() / "other.jpg", file());
    auto replaced = InputStamp::of(file());
    EXPECT_EQ(replaced.bytes, queued.bytes);
    EXPECT_EQ(replaced.modified, queued.modified);
    EXPECT_NE(replaced, queued);
    // The moved original keeps its identity under its new name.
    EXPECT_EQ(InputStamp::of(m_folder.path() / "moved.jpg").resourceID, queued.resourceID);
}

TEST_F(InputStampTest, folderHasNoSizeAndLinksAreRefused)
{
    std::filesystem::create_directories(m_folder.path() / "album");
    EXPECT_EQ(InputStamp::of(m_folder.path() / "album").bytes, -1);
    writeFile(file(), "x");
    std::filesystem::create_symlink(file(), m_folder.path() / "link.jpg");
    EXPECT_QUILLET_ERROR(unsafePath, InputStamp::of(m_folder.path() / "link.jpg"));
}

} // namespace
