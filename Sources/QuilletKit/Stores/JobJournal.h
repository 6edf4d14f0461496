#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "Files/AtomicWrite.h"
#include "Stores/ProtectedStore.h"
#include "Stores/StoreFile.h"
#include "Stores/StoredJob.h"

namespace Quillet {

// The job journal: the envelope {"jobs": [...], "version": 1}, jobs newest first as the application
// keeps them (the application keeps it as "Jobs-v1.json" in its storage folder). Holds only the
// file's location and its writer.
class JobJournal
{
public:
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t maximumJobs = 100;
    static constexpr std::int64_t maximumFileBytes = 10'000'000;
    static constexpr std::string_view interruptedSummary
        = "Quillet closed before this run finished. Review and retry; completed results are detected before any "
          "work repeats.";

    // `write` must replace the file owner-only and atomically, as the protected store does; tests pass
    // one that fails.
    explicit JobJournal(std::filesystem::path file, StoreWriter write = ProtectedStore::storeWriter);

    const std::filesystem::path& file() const noexcept { return m_store.file(); }

    // The jobs in file order; empty when no file exists. Jobs left queued or running become
    // interrupted with `interruptedSummary`, everything else about them kept. Throws what
    // StoreFile::load throws (capped at 10,000,000 bytes), recoveryConflict for a version other
    // than 1 or more than 100 jobs, DecodingError for a document of the wrong shape. Never changes
    // the file.
    std::vector<StoredJob> load() const;

    // Writes the jobs, at most 100 and at most 10,000,000 bytes. When either cap would be passed,
    // the oldest finished jobs (from the end of the list) are left out first; queued and running
    // jobs are kept. Past 100 jobs with no finished one left, the first 100 are written. Throws
    // workloadTooLarge, with nothing written, when the unfinished jobs alone pass the byte cap; or
    // what the writer throws (the previous file stays).
    void save(const std::vector<StoredJob>& jobs) const;

private:
    StoreFile m_store;
};

} // namespace Quillet
