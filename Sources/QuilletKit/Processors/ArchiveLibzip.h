/*
 * Ties libzip handles to `unique_ptr` so that they are released on every path, and turns its
 * errors into text.
 */
#pragma once

#include <memory>
#include <string>

#include <zip.h>

// The libzip holders and helpers that reading and writing archives share; private to them.
namespace Quillet::ArchiveProcessor::Libzip {

struct ArchiveCloser
{
    // Drops changes without writing them, so after a successful `zip_close` the holder must be
    // released first.
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct SourceFreer
{
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
struct FileCloser
{
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Source = std::unique_ptr<zip_source_t, SourceFreer>;
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

inline std::string libzipError(zip_error_t& error)
{
    // Copied before the error is finished, as that frees the memory the text may lie in.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

inline std::string libzipError(zip_t* archive)
{
    return zip_error_strerror(zip_get_error(archive));
}

inline bool isHidden(const std::string& component)
{
    return !component.empty() && component.front() == '.';
}

} // namespace Quillet::ArchiveProcessor::Libzip
