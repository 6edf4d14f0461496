// Each image task end to end: through the durable executor, from the inputs to one published,
// verified result folder.
#include "Runs/DurableExecutor.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Processors/PDFDocument.h"
#include "Processors/VipsImage.h"
#include "Support/FaultyWriters.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"

namespace {

using namespace Quillet;
namespace fs = std::filesystem;
namespace Fixtures = QuilletTest::ImageFixtures;

// One row of the table: the task to run and the exact outputs, as paths relative to the result
// folder and in the order the job returns them.
struct TaskCase
{
    const char* name;
    WorkflowID id;
    // The two outputs of a run per file, or the one output of a single run.
    std::vector<std::string> outputs;
};

// GoogleTest finds this overload by argument lookup and prints the short name on failure instead
// of the raw bytes of the row.
void PrintTo(const TaskCase& row, std::ostream* out)
{
    *out << row.name;
}

class ImageTasks : public QuilletTest::JobFixture, public testing::WithParamInterface<TaskCase>
{
protected:
    // Builds a new executor on each call over the same workspace, so the recovery check at the end
    // can rely only on what the run left on disk. The fixed capacity of 2^40 keeps the outcome
    // independent of the free space on the test machine.
    DurableExecutor executor() const
    {
        return DurableExecutor(m_workspace,
            WorkflowExecutor(
                QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction()));
    }

    fs::path m_workspace = m_folder.path() / "Workspaces";
};

TEST_P(ImageTasks, publishOneVerifiedResultWithTheirDefaultSettings)
{
    const TaskCase& row = GetParam();
    const std::vector<fs::path> inputs
        = {file("Photo.jpg", Fixtures::orientedPhotoJPEG()), file("Clear.png", Fixtures::halfTransparentPNG())};
    const JobRequest job = request(row.id, inputs);
    const JobResult result = executor().run(job, nullptr, {});

    EXPECT_EQ(result.directory, m_destination / DurableExecutor::folderName(job));
    std::vector<std::string> names;
    // Paths are compared with their item folder: Item 001/001-Photo.png and Item 002/001-Clear.png
    // show that the file number starts again at 001 within each item.
    for (const fs::path& output : result.outputs)
        names.push_back(output.lexically_relative(result.directory).string());
    EXPECT_EQ(names, row.outputs);
    for (const fs::path& output : result.outputs) {
        const auto bytes = QuilletTest::readBytes(output);
        // The extension picks the decoder that must accept the bytes; a JSON report is checked by
        // name alone.
        if (output.extension() == ".pdf") {
            EXPECT_NO_THROW(PDFProcessor::verify(bytes, 1));
        } else if (output.extension() != ".json") {
            EXPECT_NO_THROW(ImageProcessor::source(bytes));
        }
    }
    EXPECT_FALSE(result.partiallySucceeded());
    // Set equality also rules out leftovers: the destination may hold the result folder and
    // nothing beside it.
    EXPECT_EQ(entries(m_destination), std::set<std::string>{DurableExecutor::folderName(job)});
    EXPECT_TRUE(entries(m_workspace).empty());
    // The same job must still be recognised after its workspace has been emptied.
    EXPECT_TRUE(executor().recover(job).has_value());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd,
    ImageTasks,
    testing::Values(
        TaskCase{"convert", WorkflowID::convertImages, {"Item 001/001-Photo.png", "Item 002/001-Clear.png"}},
        TaskCase{"compress", WorkflowID::compressImages, {"Item 001/001-Photo.jpeg", "Item 002/001-Clear.jpeg"}},
        TaskCase{"crop", WorkflowID::cropImages, {"Item 001/001-Photo.png", "Item 002/001-Clear.png"}},
        TaskCase{"rotateFlip", WorkflowID::transformImages, {"Item 001/001-Photo.png", "Item 002/001-Clear.png"}},
        TaskCase{"watermark", WorkflowID::watermarkImages, {"Item 001/001-Photo.png", "Item 002/001-Clear.png"}},
        TaskCase{"inspect", WorkflowID::inspectImages, {"Item 001/001-Photo.json", "Item 002/001-Clear.json"}},
        TaskCase{
            "removeMetadata", WorkflowID::stripImageMetadata, {"Item 001/001-Photo.png", "Item 002/001-Clear.png"}},
        TaskCase{"contactSheet", WorkflowID::contactSheet, {"Contact sheet.pdf"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
