#include "Runs/WorkflowExecutor.h"

#include "Core/Cancellation.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Processors/ImageProcessor.h"
#include "Processors/PDFDocument.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"
#include "Support/PDFFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

using Code = QuilletError::Code;
using Bytes = std::vector<std::byte>;

class WorkflowExecutorTest : public QuilletTest::JobFixture
{
protected:
    std::set<std::string> destinationEntries() const { return entries(m_destination); }

    std::optional<std::int64_t> m_capacity = std::int64_t{1} << 40;
    WorkflowExecutor m_executor{
        [this](const fs::path&) { return m_capacity; }, OutputTransaction::defaultWriteFunction()};
};

TEST_F(WorkflowExecutorTest, preflightChecksCountsBeforeTouchingFiles)
{
    auto missing = m_inputs / "missing.pdf";
    try {
        m_executor.preflight(request(WorkflowID::mergePDF, {missing}));
        ADD_FAILURE() << "no error";
    } catch (const QuilletError& error) {
        EXPECT_EQ(error, QuilletError::selectInputs(2));
        EXPECT_EQ(error.description(), "Choose at least 2 files to continue.");
    }
    std::vector<fs::path> many(301, missing);
    EXPECT_QUILLET_ERROR(tooManyInputs, m_executor.preflight(request(WorkflowID::checksum, many)));
    EXPECT_QUILLET_ERROR(invalidOptions,
        m_executor.preflight(request(WorkflowID::splitPDF, {missing, missing}, defaultOptions(WorkflowID::splitPDF))));
    // Options of another task fail validation before the count is looked at.
    EXPECT_QUILLET_ERROR(invalidOptions,
        m_executor.preflight(request(WorkflowID::resizeImages, {}, WorkflowOptions{WorkflowOptions::MergePDF{}})));
}

TEST_F(WorkflowExecutorTest, preflightRefusesUnusableDestinations)
{
    auto input = sized("a.txt", 10);
    auto plainFile = sized("not-a-folder", 1);
    auto asFile = request(WorkflowID::checksum, {input});
    asFile.destination = plainFile;
    EXPECT_QUILLET_ERROR(unavailableDestination, m_executor.preflight(asFile));
    auto missing = request(WorkflowID::checksum, {input});
    missing.destination = m_folder.path() / "nowhere";
    EXPECT_QUILLET_ERROR(unreadableInput, m_executor.preflight(missing));
    auto linked = request(WorkflowID::checksum, {input});
    fs::create_directory_symlink(m_destination, m_folder.path() / "link");
    linked.destination = m_folder.path() / "link";
    EXPECT_QUILLET_ERROR(unsafePath, m_executor.preflight(linked));
}

TEST_F(WorkflowExecutorTest, preflightMatchesExtensionsWithoutCase)
{
    auto upper = sized("IMAGE.JPG", 10);
    EXPECT_EQ(m_executor.preflight(request(WorkflowID::resizeImages, {upper})).inputCount, 1);
    auto bare = sized("README", 10);
    EXPECT_QUILLET_ERROR(unsupportedInput, m_executor.preflight(request(WorkflowID::resizeImages, {bare})));
    EXPECT_EQ(m_executor.preflight(request(WorkflowID::checksum, {bare})).totalBytes, 10);
}

TEST_F(WorkflowExecutorTest, preflightSizeLimitsAreInclusive)
{
    auto atLimit = sized("limit.png", 128'000'000);
    auto overLimit = sized("over.png", 128'000'001);
    EXPECT_EQ(m_executor.preflight(request(WorkflowID::resizeImages, {atLimit})).totalBytes, 128'000'000);
    EXPECT_QUILLET_ERROR(workloadTooLarge, m_executor.preflight(request(WorkflowID::resizeImages, {overLimit})));

    std::vector<fs::path> four(4, atLimit);
    EXPECT_EQ(m_executor.preflight(request(WorkflowID::resizeImages, four)).totalBytes, 512'000'000);
    four.push_back(sized("one.png", 1));
    EXPECT_QUILLET_ERROR(workloadTooLarge, m_executor.preflight(request(WorkflowID::resizeImages, four)));

    // Hashing streams its input, so only the much larger limit applies.
    EXPECT_EQ(m_executor.preflight(request(WorkflowID::checksum, {overLimit})).totalBytes, 128'000'001);
}

TEST_F(WorkflowExecutorTest, preflightAsksForTwiceTheInputsOrTenMegabytes)
{
    struct Case
    {
        std::int64_t total;
        std::optional<std::int64_t> capacity;
        bool passes;
    };
    const Case cases[] = {
        {3'000'000, 10'000'000, true},
        {3'000'000, 9'999'999, false},
        {8'000'000, 16'000'000, true},
        {8'000'000, 15'999'999, false},
        {8'000'000, std::nullopt, true},
        {0, 10'000'000, true},
    };
    for (const auto& c : cases) {
        auto input = sized("input-" + std::to_string(c.total) + ".png", c.total);
        m_capacity = c.capacity;
        auto check = [&] { m_executor.preflight(request(WorkflowID::resizeImages, {input})); };
        if (c.passes)
            EXPECT_NO_THROW(check()) << c.total;
        else
            EXPECT_QUILLET_ERROR(insufficientSpace, check()) << c.total;
    }
    m_capacity = 999'999;
    auto small = sized("small.bin", 5);
    EXPECT_QUILLET_ERROR(insufficientSpace, m_executor.preflight(request(WorkflowID::checksum, {small})));
    m_capacity = 1'000'000;
    EXPECT_NO_THROW(m_executor.preflight(request(WorkflowID::checksum, {small})));
}

TEST_F(WorkflowExecutorTest, folderSizesListsFoldersAndAddsNothing)
{
    sized("tree/a.bin", 5'000'000);
    sized("tree/sub/b.bin", 6'000'000);
    m_capacity = 10'000'000;
    auto summary = m_executor.preflight(request(WorkflowID::folderSizes, {m_inputs / "tree"}));
    EXPECT_EQ(summary.totalBytes, 0);
    EXPECT_EQ(summary.outputDescription, WorkflowCatalog::definition(WorkflowID::folderSizes).outputDescription);
    EXPECT_QUILLET_ERROR(
        unsupportedInput, m_executor.preflight(request(WorkflowID::folderSizes, {m_inputs / "tree" / "a.bin"})));
}

TEST_F(WorkflowExecutorTest, resizeShrinksButNeverEnlarges)
{
    auto small = file("small.png", QuilletTest::ImageFixtures::png(1200, 800));
    auto large = file("large.png", QuilletTest::ImageFixtures::png(6000, 4000));
    std::vector<JobProgress> reports;
    auto result = m_executor.run(
        request(WorkflowID::resizeImages, {small, large}, WorkflowOptions{WorkflowOptions::ResizeImages{4000}}),
        [&](const JobProgress& p) { reports.push_back(p); });
    ASSERT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(result.outputs[0].filename(), "001-small.png");
    EXPECT_EQ(result.outputs[1].filename(), "002-large.png");
    auto dimensions = [](const fs::path& path) {
        auto found = ImageProcessor::source(QuilletTest::readBytes(path));
        return std::pair(found.width, found.height);
    };
    EXPECT_EQ(dimensions(result.outputs[0]), (std::pair<std::int64_t, std::int64_t>(1200, 800)));
    EXPECT_EQ(dimensions(result.outputs[1]), (std::pair<std::int64_t, std::int64_t>(4000, 2667)));
    EXPECT_EQ(result.summary, "Created 2 resized PNG copies. Originals preserved.");
    EXPECT_EQ(result.directory.filename(), "Quillet \u2014 Resize images");

    ASSERT_GE(reports.size(), 5u);
    EXPECT_EQ(reports.front(), (JobProgress{0.02, "Checking your files\u2026"}));
    EXPECT_EQ(reports[1], (JobProgress{0.45, "Resized 1 of 2 images"}));
    EXPECT_EQ(reports[reports.size() - 2], (JobProgress{0.98, "Saving verified results\u2026"}));
    EXPECT_EQ(reports.back(), (JobProgress{1.0, "Ready to open"}));
}

TEST_F(WorkflowExecutorTest, resizeNamesOutputsAfterTheirInputs)
{
    auto png = QuilletTest::ImageFixtures::png(20, 10);
    std::vector<fs::path> inputs
        = {file("one.png", png), file("two.png", png), file("Beach: day.png", png), file(":::.png", png)};
    std::vector<JobProgress> reports;
    auto result = m_executor.run(
        request(WorkflowID::resizeImages, inputs), [&](const JobProgress& p) { reports.push_back(p); });
    ASSERT_EQ(result.outputs.size(), 4u);
    EXPECT_EQ(result.outputs[2].filename(), "003-Beach day.png");
    EXPECT_EQ(result.outputs[3].filename(), "004-Image.png");
    EXPECT_EQ(result.summary, "Created 4 resized PNG copies. Originals preserved.");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[1].fraction, 0.225);

    auto single = m_executor.run(request(WorkflowID::resizeImages, {inputs[0]}), {});
    EXPECT_EQ(single.summary, "Created 1 resized PNG copy. Originals preserved.");
    EXPECT_EQ(single.directory.filename(), "Quillet \u2014 Resize images (2)");
}

TEST_F(WorkflowExecutorTest, resizeRefusesWhatItCannotShrinkSafely)
{
    using namespace QuilletTest::ImageFixtures;
    // A GIF never passes the extension check, so one is tried under a PNG name.
    const std::pair<const char*, Bytes> refused[] = {
        {"animation.png", gif()},
        {"pages.tiff", twoImageTIFF()},
        {"wide.png", png(40'001, 1)},
        {"huge.png", png(10'001, 10'000)},
    };
    for (const auto& [name, bytes] : refused) {
        auto input = file(name, bytes);
        EXPECT_QUILLET_ERROR(invalidImage, m_executor.run(request(WorkflowID::resizeImages, {input}), {})) << name;
    }
    // A failed run leaves nothing behind, not even its staging folder.
    EXPECT_TRUE(destinationEntries().empty());
    // 10,000 x 10,000 is exactly the resize task's pixel limit.
    auto atLimit = file("limit.png", png(10'000, 10'000));
    EXPECT_NO_THROW(m_executor.run(
        request(WorkflowID::resizeImages, {atLimit}, WorkflowOptions{WorkflowOptions::ResizeImages{64}}), {}));
}

TEST_F(WorkflowExecutorTest, mergeCombinesEveryPageInOrder)
{
    using namespace QuilletTest::PDFFixtures;
    auto first = file("first.pdf", letterPages(2));
    auto second = file("second.pdf", pdf({Page(300, 300), Page(400, 200), Page(500, 500)}));
    std::vector<JobProgress> reports;
    auto result = m_executor.run(
        request(WorkflowID::mergePDF, {first, second}), [&](const JobProgress& p) { reports.push_back(p); });
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(result.outputs[0].filename(), "Combined.pdf");
    EXPECT_EQ(result.summary, "Combined 2 PDFs into 5 pages. Originals preserved.");
    EXPECT_EQ(result.directory.filename(), "Quillet \u2014 Combine PDFs");
    EXPECT_EQ(reports[1], (JobProgress{0.425, "Combined 1 of 2 PDFs"}));

    auto bytes = QuilletTest::readBytes(result.outputs[0]);
    auto merged = PDFProcessor::open(bytes);
    ASSERT_EQ(merged.pageCount(), 5);
    auto page = merged.qpdf().getAllPages()[3];
    auto box = page.getKey("/MediaBox");
    EXPECT_EQ(box.getArrayItem(2).getNumericValue(), 400);
    EXPECT_NO_THROW(PDFProcessor::verify(bytes, 5));
}

TEST_F(WorkflowExecutorTest, mergeRefusesBrokenLockedAndOversizedInputs)
{
    using namespace QuilletTest::PDFFixtures;
    auto good = file("good.pdf", letterPages(1));
    auto broken = file("broken.pdf", [] {
        std::string text = "%PDF-1.7\nnot really a pdf";
        Bytes bytes;
        for (char c : text)
            bytes.push_back(static_cast<std::byte>(c));
        return bytes;
    }());
    auto locked = file("locked.pdf", pdf({Page()}, Encryption::ownerPasswordOnly));
    EXPECT_QUILLET_ERROR(invalidPDF, m_executor.run(request(WorkflowID::mergePDF, {good, broken}), {}));
    EXPECT_QUILLET_ERROR(encryptedPDF, m_executor.run(request(WorkflowID::mergePDF, {good, locked}), {}));

    auto many = file("many.pdf", letterPages(1500));
    auto more = file("more.pdf", letterPages(600));
    std::vector<JobProgress> reports;
    EXPECT_QUILLET_ERROR(workloadTooLarge,
        m_executor.run(
            request(WorkflowID::mergePDF, {many, more}), [&](const JobProgress& p) { reports.push_back(p); }));
    ASSERT_EQ(reports.size(), 2u); // checking, then the first document; nothing of the second
    EXPECT_TRUE(destinationEntries().empty());
}

TEST_F(WorkflowExecutorTest, checksumWritesAVerifiedManifest)
{
    auto empty = file("empty.txt", {});
    auto text = file("sub/abc.txt", {std::byte{'a'}, std::byte{'b'}, std::byte{'c'}});
    auto sameName = file("other/abc.txt", {std::byte{'x'}});
    auto result = m_executor.run(request(WorkflowID::checksum, {empty, text, sameName}), {});
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(result.outputs[0].filename(), "Checksums.sha256.json");
    EXPECT_EQ(result.summary, "Created SHA-256 fingerprints for 3 files. Originals preserved.");

    std::ifstream in(result.outputs[0]);
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto document = JSONReader::parse(json);
    EXPECT_EQ(document["schemaVersion"], 1);
    EXPECT_EQ(document["algorithm"], "SHA-256");
    ASSERT_EQ(document["files"].size(), 3u);
    EXPECT_EQ(document["files"][0]["name"], "empty.txt");
    EXPECT_EQ(document["files"][0]["bytes"], 0);
    EXPECT_EQ(document["files"][0]["sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(document["files"][1]["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(document["files"][2]["name"], "abc.txt");

    auto one = m_executor.run(request(WorkflowID::checksum, {empty}), {});
    EXPECT_EQ(one.summary, "Created SHA-256 fingerprints for 1 file. Originals preserved.");
}

TEST_F(WorkflowExecutorTest, cancellationAfterTheTaskPublishesNothing)
{
    using namespace QuilletTest::PDFFixtures;
    auto first = file("first.pdf", letterPages(1));
    auto second = file("second.pdf", letterPages(1));
    std::stop_source stop;
    EXPECT_THROW(m_executor.run(
                     request(WorkflowID::mergePDF, {first, second}),
                     [&](const JobProgress& p) {
                         if (p.message == "Combined 2 of 2 PDFs")
                             stop.request_stop();
                     },
                     stop.get_token()),
        CancellationError);
    EXPECT_TRUE(destinationEntries().empty());
}

} // namespace
