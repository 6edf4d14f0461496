#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Platform/Bookmark.h"
#include "Stores/ScopedReference.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

using namespace Quillet;
using namespace QuilletTest;

namespace {

class ScopedReferenceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root() / "scans" / "2024");
        writeFile(root() / "scans" / "2024" / "a.pdf", "%PDF");
    }

    std::filesystem::path root() const { return m_folder.path() / "chosen"; }

    TemporaryDirectory m_folder;
};

TEST_F(ScopedReferenceTest, itemUnderTheRootKeepsItsRelativePath)
{
    ScopedReference reference(root(), root() / "scans" / "2024" / "a.pdf");
    EXPECT_EQ(reference.relativePath, "scans/2024/a.pdf");
    auto resolved = reference.resolve();
    EXPECT_EQ(resolved.root, root());
    EXPECT_EQ(resolved.item, root() / "scans" / "2024" / "a.pdf");
    EXPECT_EQ(scopedReferenceFromJSON(JSONReader(toJSON(reference))), reference);
}

TEST_F(ScopedReferenceTest, theRootItselfHasNoRelativePathMember)
{
    ScopedReference reference(root(), root().string() + "/");
    EXPECT_EQ(reference.relativePath, std::nullopt);
    auto json = toJSON(reference);
    EXPECT_FALSE(json.contains("relativePath"));
    EXPECT_EQ(json.size(), 1u);
    EXPECT_EQ(reference.resolve(), (ScopedReference::Resolved{root(), root()}));
}

TEST_F(ScopedReferenceTest, refusesItemsOutsideTheRootAndUnsafePaths)
{
    std::filesystem::create_directories(m_folder.path() / "chosenother" / "x");
    EXPECT_QUILLET_ERROR(unsafePath, ScopedReference(root(), m_folder.path() / "chosenother" / "x"));
    EXPECT_QUILLET_ERROR(unsafePath, ScopedReference(root(), root() / "scans" / ".." / ".." / "elsewhere"));
    EXPECT_QUILLET_ERROR(unsafePath, ScopedReference(root(), "relative/a.pdf"));
    EXPECT_QUILLET_ERROR(unsafePath, ScopedReference(root(), root() / "bad:name.pdf"));
    EXPECT_QUILLET_ERROR(unreadableInput, ScopedReference(m_folder.path() / "missing", m_folder.path() / "missing"));
}

TEST_F(ScopedReferenceTest, replacedRootIsStaleAndUnreadable)
{
    ScopedReference reference(root(), root() / "scans" / "2024" / "a.pdf");
    auto bookmark = reference.bookmark;
    std::filesystem::rename(root(), m_folder.path() / "moved");
    EXPECT_QUILLET_ERROR(unreadableInput, reference.resolve());

    // Something else in the same place: the bookmark finds the path but not the same folder.
    std::filesystem::create_directories(root());
    EXPECT_TRUE(Bookmark::resolve(bookmark).isStale);
    EXPECT_QUILLET_ERROR(unreadableInput, reference.resolve());
}

TEST_F(ScopedReferenceTest, replacedFileBookmarkReadsStale)
{
    auto file = root() / "scans" / "2024" / "a.pdf";
    auto bookmark = Bookmark::make(file);
    EXPECT_EQ(Bookmark::resolve(bookmark).path, file);
    EXPECT_FALSE(Bookmark::resolve(bookmark).isStale);

    writeFile(root() / "replacement.pdf", "%PDF");
    std::filesystem::rename(root() / "replacement.pdf", file);
    EXPECT_TRUE(Bookmark::resolve(bookmark).isStale);
    ScopedReference reference(file, file);
    EXPECT_NO_THROW(reference.resolve());
}

TEST_F(ScopedReferenceTest, storedRelativePathIsCheckedAgainOnResolving)
{
    ScopedReference reference(Bookmark::make(root()), "../outside");
    EXPECT_QUILLET_ERROR(unsafePath, reference.resolve());
    ScopedReference notABookmark(bytesOf("/tmp"), std::nullopt);
    EXPECT_QUILLET_ERROR(unreadableInput, notABookmark.resolve());
}

} // namespace
