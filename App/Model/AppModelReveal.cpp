// Showing a job's result folder in the file manager.
#include "Model/AppModel.h"
#include "Model/TextConversion.h"

#include "Model/AccessScopes.h"
#include "Model/FileRevealer.h"

#include "Core/QuilletError.h"
#include "Engine/FileSafety.h"
#include "Platform/Bookmark.h"

#include <sys/stat.h>

#include <algorithm>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

// A result folder's name as the journal holds it: one plain component.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

} // namespace

void AppModel::reveal(const StoredJob& job)
{
    // Its state, summary and start play no part; a job without a result folder shows its destination.
    ActivityRecord record(job.id, job.workflowID, job.state, job.summary);
    record.outputBookmark = job.destination.bookmark;
    record.outputDirectoryName = job.outputDirectoryName;
    reveal(record);
}

void AppModel::reveal(const ActivityRecord& record)
{
    if (!record.outputBookmark)
        return;
    const QString notice = qText(revealNotice);
    fs::path folder;
    try {
        const auto resolution = Bookmark::resolve(*record.outputBookmark);
        if (resolution.isStale) {
            reportStorageFailure(notice);
            return;
        }
        folder = resolution.path;
    } catch (...) {
        reportStorageFailure(notice);
        return;
    }

    const QUrl scope = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    const bool started = m_access->startAccess(scope);
    bool shown = false;
    try {
        fs::path target = folder;
        if (record.outputDirectoryName) {
            if (!isPlainName(*record.outputDirectoryName))
                throw QuilletError(QuilletError::Code::unsafePath);
            target = folder / *record.outputDirectoryName;
            FileSafety::validatePath(target);
        }
        struct stat status
        {
        };
        if (::lstat(target.c_str(), &status) == 0) {
            if (m_revealer)
                m_revealer->reveal(target);
            shown = true;
        }
    } catch (...) {
        shown = false;
    }
    if (started)
        m_access->stopAccess(scope);
    if (!shown)
        reportStorageFailure(notice);
}

void AppModel::revealOutput(const fs::path& file)
{
    // Only the result's own files: the view passes what it lists, never a path from elsewhere.
    if (!m_result || std::find(m_result->outputs.begin(), m_result->outputs.end(), file) == m_result->outputs.end())
        return;
    bool shown = false;
    try {
        FileSafety::validatePath(file);
        struct stat status
        {
        };
        if (::lstat(file.c_str(), &status) == 0) {
            if (m_revealer)
                m_revealer->reveal(file);
            shown = true;
        }
    } catch (...) {
        shown = false;
    }
    if (!shown)
        reportStorageFailure(qText(revealNotice));
}
