// Showing a job's result in the file manager.
#include "Common/TextConversion.h"
#include "Model/AccessScopes.h"
#include "Model/AppModel.h"
#include "Model/FileRevealer.h"

#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Files/SafeNames.h"
#include "Platform/Bookmark.h"

#include <QPointer>

#include <sys/stat.h>

#include <algorithm>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

// A result folder's name as the journal holds it: one safe component.
bool isPlainName(const std::string& name)
{
    try {
        // A name that splits into several components, or that SafeNames refuses with a
        // QuilletError, is not plain. Other exceptions pass on to the caller.
        return SafeNames::components(name).size() == 1;
    } catch (const QuilletError&) {
        return false;
    }
}

bool isPresent(const fs::path& item)
{
    struct stat status
    {
    };
    // lstat does not follow a symbolic link, so a link counts as present even when its target is
    // gone. A failure of any kind reads as absent.
    return ::lstat(item.c_str(), &status) == 0;
}

} // namespace

void AppModel::showItems(std::vector<fs::path> items,
    const fs::path& folder,
    std::function<void(AppModel& model, const QString& notice)> failed)
{
    if (!m_revealer)
        return;
    // The notice is built now because the folder is only a reference and the answer may come after
    // it has gone.
    const QString notice
        = qText(revealUnanswered).replace(QStringLiteral("%@"), QString::fromStdString(folder.string()));
    // The guarded pointer turns a late answer into nothing once the model is destroyed.
    m_revealer->reveal(items, [model = QPointer<AppModel>(this), notice, failed = std::move(failed)](bool shown) {
        if (model && !shown)
            failed(*model, notice);
    });
}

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
        // A stale bookmark is reported like one that fails to resolve, and its path is not used.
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
    // Access must cover the checks and the request below. The catch swallows what they throw, so
    // control still reaches the matching stopAccess.
    const bool started = m_access->startAccess(scope);
    std::optional<fs::path> target;
    try {
        fs::path candidate = folder;
        if (record.outputDirectoryName) {
            if (!isPlainName(*record.outputDirectoryName))
                throw QuilletError(QuilletError::Code::unsafePath);
            // The name is checked before it is joined and the joined path afterwards: folder /Out
            // with name Job 1 gives /Out/Job 1, while a name of two components throws and leaves
            // no target.
            candidate = folder / *record.outputDirectoryName;
            FileSafety::validatePath(candidate);
        }
        if (isPresent(candidate))
            target = candidate;
    } catch (...) {
        target.reset();
    }
    if (target)
        showItems({*target}, *target, [](AppModel& model, const QString& text) { model.reportStorageFailure(text); });
    if (started)
        m_access->stopAccess(scope);
    // Reached both when a check threw and when the item is simply absent. Access has already ended
    // by then.
    if (!target)
        reportStorageFailure(notice);
}

void AppModel::revealOutputs()
{
    if (!m_result || m_result->outputs.empty())
        return;
    // All or nothing: with three outputs and the second one missing, the loop throws, the list is
    // dropped and only the notice appears.
    std::vector<fs::path> present;
    try {
        for (const auto& file : m_result->outputs) {
            FileSafety::validatePath(file);
            if (!isPresent(file))
                throw QuilletError(QuilletError::Code::unsafePath);
            present.push_back(file);
        }
    } catch (...) {
        setErrorMessage(qText(revealNotice));
        return;
    }
    // The directory only fills in the notice; what gets selected is the list of files.
    showItems(std::move(present), m_result->directory,
        [](AppModel& model, const QString& text) { model.setErrorMessage(text); });
}

void AppModel::revealOutput(const fs::path& file)
{
    // Only the result's own files: the view passes what it lists, never a path from elsewhere.
    if (!m_result || std::find(m_result->outputs.begin(), m_result->outputs.end(), file) == m_result->outputs.end())
        return;
    bool present = false;
    try {
        FileSafety::validatePath(file);
        present = isPresent(file);
    } catch (...) {
        // A path that fails validation is treated like a missing file, so both end in the same
        // notice.
        present = false;
    }
    if (!present) {
        setErrorMessage(qText(revealNotice));
        return;
    }
    showItems({file}, file.parent_path(), [](AppModel& model, const QString& text) { model.setErrorMessage(text); });
}
