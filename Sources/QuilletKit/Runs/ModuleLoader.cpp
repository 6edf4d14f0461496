#include "Runs/ModuleLoader.h"

#include "Core/QuilletError.h"
#include "Processors/DocumentTaskGroups.h"
#include "Processors/PDFTaskGroups.h"

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <dlfcn.h>
#include <elf.h>

namespace Quillet::ModuleLoader {

namespace {

using Code = QuilletError::Code;
using ProcessorModules::Family;
using ProcessorModules::Table;

QuilletError unloadable(const std::filesystem::path& file, const std::string& why)
{
    return QuilletError(Code::outputFailed, "cannot load " + file.string() + ": " + why);
}

// Loading is process-wide by nature (the dynamic linker keeps one copy of a module), so the tables
// found are kept once, behind one lock; a failed load is tried again next time.
std::mutex& loadLock()
{
    static std::mutex lock;
    return lock;
}

bool holds(const Table& table, Family family)
{
    switch (family) {
    case Family::pdf:
        return table.pdfRun && table.pdfMerge;
    case Family::pdfText:
        return table.pdfRun;
    case Family::pdfDrawing:
        return table.pdfRun && table.pdfPreview;
    case Family::image:
        return table.imageRun && table.imageDecodeAndEncode && table.imageSource && table.imagePreview;
    case Family::media:
        return table.mediaRun;
    case Family::document:
    case Family::documentText:
        return table.documentRun;
    case Family::files:
        return table.filesRun;
    }
    return false;
}

// The dynamic linker maps the segments a file's program headers name without checking that the file
// holds them, and a truncated module would then die of SIGBUS on first touch: what they name must be
// there. Empty when the file looks whole, or cannot be opened (dlopen says why).
std::string damage(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    Elf64_Ehdr header{};
    if (error || !in.read(reinterpret_cast<char*>(&header), sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_phentsize != sizeof(Elf64_Phdr))
        return "not a shared object of this computer";
    if (header.e_phoff > size || header.e_phnum > (size - header.e_phoff) / sizeof(Elf64_Phdr))
        return "damaged: program headers past its end";
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    for (int index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment{};
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment))
            return "damaged: program headers unreadable";
        if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return "damaged: a segment past its end";
    }
    return {};
}

} // namespace

const char* fileName(Family family)
{
    switch (family) {
    case Family::pdf:
        return "quillet-pdf.so";
    case Family::pdfText:
        return "quillet-pdf-text.so";
    case Family::pdfDrawing:
        return "quillet-pdf-drawing.so";
    case Family::image:
        return "quillet-image.so";
    case Family::media:
        return "quillet-media.so";
    case Family::document:
        return "quillet-document.so";
    case Family::documentText:
        return "quillet-document-text.so";
    case Family::files:
        return "quillet-files.so";
    }
    return "";
}

std::filesystem::path folder()
{
    // The program's own file, not the environment: a bundle moved elsewhere still finds its modules.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return program.parent_path().parent_path() / "lib";
}

const Table& load(const std::filesystem::path& file)
{
    const std::lock_guard guard(loadLock());
    static std::map<std::filesystem::path, const Table*> loaded;
    if (const auto found = loaded.find(file); found != loaded.end())
        return *found->second;
    if (!file.is_absolute())
        throw unloadable(file, "no such module");
    if (const std::string why = damage(file); !why.empty())
        throw unloadable(file, why);
    // Every symbol is bound now, so a module missing a library fails here and not in the middle of a task.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw unloadable(file, why ? why : "unknown error");
    }
    const auto entry = reinterpret_cast<ProcessorModules::Entry>(dlsym(handle, ProcessorModules::entryName));
    const Table* table = entry ? entry() : nullptr;
    if (!table || table->version != ProcessorModules::tableVersion || table->size != sizeof(Table)) {
        dlclose(handle);
        throw unloadable(file, table ? "made by another build" : "no module entry");
    }
    loaded.emplace(file, table);
    return *table;
}

const Table& table(Family family)
{
    const std::filesystem::path file = folder() / fileName(family);
    const Table& found = load(file);
    if (!holds(found, family))
        throw unloadable(file, "not a module of its family");
    return found;
}

} // namespace Quillet::ModuleLoader

namespace Quillet::Modules {

using ProcessorModules::Family;

std::string runPDF(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const Family family = std::array{Family::pdf, Family::pdfText, Family::pdfDrawing}.at(
        static_cast<std::size_t>(PDFTaskGroups::group(options)));
    return ModuleLoader::table(family).pdfRun(request, options, transaction, progress, stop);
}

PDFProcessor::MergedPDF mergePDF(std::span<const std::filesystem::path> inputs,
    std::int64_t inputBytes,
    std::int64_t pageLimit,
    const std::function<void(std::int64_t merged)>& merged,
    const std::stop_token& stop)
{
    return ModuleLoader::table(Family::pdf).pdfMerge(inputs, inputBytes, pageLimit, merged, stop);
}

DocumentPreview pdfPreview(const std::filesystem::path& file, std::stop_token stop)
{
    return ModuleLoader::table(Family::pdfDrawing).pdfPreview(file, std::move(stop));
}

std::string runImage(const JobRequest& request,
    const ImageOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    return ModuleLoader::table(Family::image).imageRun(request, options, transaction, progress, stop);
}

ImageProcessor::EncodedImage decodeAndEncode(std::span<const std::byte> data,
    std::int64_t edge,
    ImageFormat format,
    double quality,
    std::int64_t pixelLimit)
{
    return ModuleLoader::table(Family::image).imageDecodeAndEncode(data, edge, format, quality, pixelLimit);
}

ImageProcessor::ImageSource imageSource(std::span<const std::byte> data, std::int64_t pixelLimit)
{
    return ModuleLoader::table(Family::image).imageSource(data, pixelLimit);
}

std::vector<std::byte> imagePreview(const std::filesystem::path& file, std::stop_token stop)
{
    return ModuleLoader::table(Family::image).imagePreview(file, std::move(stop));
}

std::string runMedia(const JobRequest& request,
    const MediaOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    return ModuleLoader::table(Family::media).mediaRun(request, options, transaction, progress, stop);
}

std::string runDocument(const JobRequest& request,
    const DocumentOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const Family family = std::array{Family::documentText, Family::document}.at(
        static_cast<std::size_t>(DocumentTaskGroups::group(options)));
    return ModuleLoader::table(family).documentRun(request, options, transaction, progress, stop);
}

std::string runFiles(const JobRequest& request,
    const FileOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    return ModuleLoader::table(Family::files).filesRun(request, options, transaction, progress, stop);
}

} // namespace Quillet::Modules
