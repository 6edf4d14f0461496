#include "Runs/ModuleLoader.h"

#include "Core/QuilletError.h"
#include "Runs/WorkflowExecutor.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"
#include "Support/MediaFixtures.h"
#include "Support/PDFFixtures.h"
#include "Support/PDFTaskFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include <elf.h>
#include <sys/wait.h>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

using Code = QuilletError::Code;
using Family = ProcessorModules::Family;

// One task of each module, run through the executor and so through the loader.
struct ModuleTask
{
    const char* name;
    Family family;
    WorkflowID id;
    std::function<fs::path(QuilletTest::JobFixture& fixture, const fs::path& inputs)> input;
};

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::byte> bytes(const std::string& text)
{
    std::vector<std::byte> result(text.size());
    std::memcpy(result.data(), text.data(), text.size());
    return result;
}

// The libraries a shared object names as needed (its DT_NEEDED entries), read from its file.
std::vector<std::string> neededLibraries(const fs::path& file)
{
    const std::string image = contents(file);
    const auto at = [&](std::uint64_t offset, std::uint64_t size) {
        if (offset > image.size() || size > image.size() - offset)
            throw std::runtime_error("past the end of " + file.string());
        return image.data() + offset;
    };
    Elf64_Ehdr header{};
    std::memcpy(&header, at(0, sizeof header), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), at(header.e_shoff, sections.size() * sizeof(Elf64_Shdr)),
        sections.size() * sizeof(Elf64_Shdr));
    std::vector<std::string> needed;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr& strings = sections.at(section.sh_link);
        for (std::uint64_t offset = 0; offset + sizeof(Elf64_Dyn) <= section.sh_size; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            std::memcpy(&entry, at(section.sh_offset + offset, sizeof entry), sizeof entry);
            if (entry.d_tag == DT_NEEDED)
                needed.emplace_back(at(strings.sh_offset + entry.d_un.d_val, 1));
        }
    }
    return needed;
}

class ModuleTaskTest : public QuilletTest::JobFixture, public testing::WithParamInterface<ModuleTask>
{
public:
    fs::path write(const std::string& name, const std::vector<std::byte>& bytes) { return file(name, bytes); }
    const fs::path& inputs() const { return m_inputs; }
};

TEST_P(ModuleTaskTest, runsThroughItsModule)
{
    const ModuleTask& task = GetParam();
    const fs::path input = task.input(*this, inputs());
    WorkflowExecutor executor(
        [](const fs::path&) { return std::int64_t{1} << 40; }, OutputTransaction::defaultWriteFunction());
    const JobResult result = executor.run(request(task.id, {input}), {});
    EXPECT_FALSE(result.outputs.empty());
    const fs::path module = ModuleLoader::folder() / ModuleLoader::fileName(task.family);
    EXPECT_TRUE(fs::is_regular_file(module));
    // The task went through this very module: it is mapped now.
    EXPECT_NE(contents("/proc/self/maps").find(module.string()), std::string::npos) << module;
}

fs::path pdfInput(QuilletTest::JobFixture& fixture, const std::vector<std::byte>& bytes)
{
    return static_cast<ModuleTaskTest&>(fixture).write("input.pdf", bytes);
}

INSTANTIATE_TEST_SUITE_P(Modules,
    ModuleTaskTest,
    testing::Values(ModuleTask{"pdf", Family::pdf, WorkflowID::splitPDF,
                        [](auto& f, const auto&) { return pdfInput(f, QuilletTest::PDFFixtures::letterPages(2)); }},
        ModuleTask{"pdfText", Family::pdfText, WorkflowID::extractPDFText,
            [](auto& f, const auto&) { return pdfInput(f, QuilletTest::PDFTaskFixtures::numberedPages(2)); }},
        ModuleTask{"pdfDrawing", Family::pdfDrawing, WorkflowID::numberPDF,
            [](auto& f, const auto&) { return pdfInput(f, QuilletTest::PDFFixtures::letterPages(1)); }},
        ModuleTask{"image", Family::image, WorkflowID::convertImages,
            [](auto& f, const auto&) {
                return static_cast<ModuleTaskTest&>(f).write("input.png", QuilletTest::ImageFixtures::png(8, 6));
            }},
        ModuleTask{"media", Family::media, WorkflowID::convertAudio,
            [](auto&, const fs::path& inputs) {
                fs::create_directories(inputs);
                return QuilletTest::MediaFixtures::audio(inputs / "input.wav", 0.2);
            }},
        ModuleTask{"document", Family::document, WorkflowID::renderTextPDF,
            [](auto& f, const auto&) {
                return static_cast<ModuleTaskTest&>(f).write("input.txt", bytes("A line.\n"));
            }},
        ModuleTask{"documentText", Family::documentText, WorkflowID::textCleanup,
            [](auto& f, const auto&) {
                return static_cast<ModuleTaskTest&>(f).write("input.txt", bytes("two  spaces \n"));
            }},
        ModuleTask{"files", Family::files, WorkflowID::inspectFiles,
            [](auto& f, const auto&) {
                return static_cast<ModuleTaskTest&>(f).write("input.png", QuilletTest::ImageFixtures::png(2, 2));
            }}),
    [](const testing::TestParamInfo<ModuleTask>& info) { return std::string(info.param.name); });

TEST(ModuleLoaderTest, modulesAreFoundBesideTheProgramsFolder)
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    EXPECT_EQ(ModuleLoader::folder(), program.parent_path().parent_path() / "lib");
}

// Whatever is wrong with a module file, loading it fails as an output failure that names the file.
TEST(ModuleLoaderTest, refusesFilesThatAreNoUsableModule)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path damaged = folder.path() / "quillet-damaged.so";
    std::ofstream(damaged, std::ios::binary) << "\x7f"
                                                "ELF not really";
    const fs::path truncated = folder.path() / "quillet-truncated.so";
    fs::copy_file(ModuleLoader::folder() / ModuleLoader::fileName(Family::pdf), truncated);
    // Its header and little more: the segments it names are not there.
    fs::resize_file(truncated, 4096);
    // A sound shared object without our entry.
    const fs::path foreign = "/lib/x86_64-linux-gnu/libz.so.1";

    for (const fs::path& file :
        {folder.path() / "quillet-missing.so", damaged, truncated, foreign, fs::path("relative.so")}) {
        SCOPED_TRACE(file.string());
        try {
            ModuleLoader::load(file);
            ADD_FAILURE() << "loaded";
        } catch (const QuilletError& error) {
            EXPECT_EQ(error.code(), Code::outputFailed);
            EXPECT_NE(error.detail().find(file.string()), std::string::npos) << error.detail();
        }
    }
}

// The text tasks' module stays light: none of the drawing, image or code libraries behind the other
// document tasks is linked to it.
TEST(ModuleLoaderTest, theDocumentTextModuleNeedsNoDrawingLibraries)
{
    const std::vector<std::string> needed
        = neededLibraries(ModuleLoader::folder() / ModuleLoader::fileName(Family::documentText));
    EXPECT_FALSE(needed.empty());
    for (const std::string& library : needed)
        for (const char* heavy :
            {"cairo", "pango", "vips", "tesseract", "qrencode", "ZXing", "poppler", "glib", "gobject"})
            EXPECT_EQ(library.find(heavy), std::string::npos) << library;
}

TEST(ModuleLoaderTest, aModuleOfAnotherFamilyIsRefused)
{
    const ProcessorModules::Table& media
        = ModuleLoader::load(ModuleLoader::folder() / ModuleLoader::fileName(Family::media));
    EXPECT_NE(media.mediaRun, nullptr);
    EXPECT_EQ(media.pdfRun, nullptr);
    EXPECT_EQ(&ModuleLoader::table(Family::media), &media);
}

#ifdef QUILLET_RUN_DRIVER
// The job driver copied where its "lib" folder holds no modules: a task that needs one fails cleanly
// with the output failure and publishes nothing; a task of the program's own still runs.
TEST(ModuleLoaderTest, aJobWhoseModuleIsMissingFailsAndPublishesNothing)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path& root = folder.path();
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    fs::create_directories(root / "destination");
    fs::create_directories(root / "workspace");
    fs::copy_file(QUILLET_RUN_DRIVER, root / "bin" / "quillet-run");
    const fs::path input = root / "input.pdf";
    const std::vector<std::byte> pdf = QuilletTest::PDFFixtures::letterPages(2);
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));

    const auto run = [&](const std::string& task) {
        const std::string command = "'" + (root / "bin" / "quillet-run").string() + "' --task " + task
            + " --destination '" + (root / "destination").string() + "' --workspace '" + (root / "workspace").string()
            + "' '" + input.string() + "' > /dev/null 2> '" + (root / "errors").string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("pdf.split"), 1);
    std::ifstream errors(root / "errors");
    const std::string reported((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_NE(reported.find(std::string(QuilletError::message(Code::outputFailed))), std::string::npos) << reported;
    EXPECT_TRUE(fs::is_empty(root / "destination"));

    EXPECT_EQ(run("files.checksum"), 0);
    EXPECT_FALSE(fs::is_empty(root / "destination"));
}

// With the text module alone in its "lib" folder, the driver still compares and cleans up texts, and
// the document tasks that draw fail cleanly for want of their own module.
TEST(ModuleLoaderTest, theTextTasksNeedOnlyTheTextModule)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path& root = folder.path();
    for (const char* name : {"bin", "lib", "destination", "workspace"})
        fs::create_directories(root / name);
    fs::copy_file(QUILLET_RUN_DRIVER, root / "bin" / "quillet-run");
    fs::copy_file(ModuleLoader::folder() / ModuleLoader::fileName(Family::documentText),
        root / "lib" / ModuleLoader::fileName(Family::documentText));
    std::ofstream(root / "old.txt") << "same\nold  \n";
    std::ofstream(root / "new.txt") << "same\nnew\n";

    struct Job
    {
        const char* task;
        std::vector<const char*> inputs;
        int status;
        const char* output;
    };
    for (const Job& job : {Job{"documents.text_diff", {"old.txt", "new.txt"}, 0, "Text comparison.txt"},
             Job{"documents.text_cleanup", {"old.txt"}, 0, "001-old.txt"},
             Job{"documents.render_pdf", {"old.txt"}, 1, nullptr}}) {
        SCOPED_TRACE(job.task);
        std::string command = "'" + (root / "bin" / "quillet-run").string() + "' --task " + job.task
            + " --destination '" + (root / "destination").string() + "' --workspace '" + (root / "workspace").string()
            + "'";
        for (const char* input : job.inputs)
            command += " '" + (root / input).string() + "'";
        command += " > '" + (root / "result").string() + "' 2> '" + (root / "errors").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), job.status) << contents(root / "errors");
        if (job.output) {
            std::string published = contents(root / "result");
            published = published.substr(0, published.find_last_not_of('\n') + 1);
            published = published.substr(published.find_last_of('\n') + 1);
            EXPECT_TRUE(fs::is_regular_file(fs::path(published) / job.output)) << published;
        } else {
            EXPECT_NE(contents(root / "errors").find(std::string(QuilletError::message(Code::outputFailed))),
                std::string::npos);
        }
    }
}
#endif

} // namespace
