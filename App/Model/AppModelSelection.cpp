// The workspace selection: choosing a task, its inputs and destination, the access they hold and the
// previews built from them.
#include "Common/TextConversion.h"
#include "Model/AppModel.h"
#include "Model/AppModelBackground.h"

#include "Common/InterfaceText.h"
#include "Model/AccessScopes.h"
#include "Model/FilePanels.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/FilePlanning.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <utility>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

QUrl urlOf(const fs::path& item)
{
    // Starting and stopping access both convert through here, so a path yields the same URL for
    // the two calls.
    return QUrl::fromLocalFile(QString::fromStdString(item.string()));
}

fs::path pathOf(const QUrl& url)
{
    return fs::path(url.toLocalFile().toStdString());
}

// Photo.JPG gives ".JPG", then "JPG", then "jpg"; archive.tar.gz gives "gz", and a name without an
// extension gives an empty string. Only ASCII letters are lowered, so the result does not depend
// on the locale.
std::string lowerExtension(const fs::path& item)
{
    std::string extension = item.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

bool accepts(const WorkflowDefinition& task, const fs::path& item)
{
    // An empty list means the task takes any item. Otherwise the match is exact, so the task's
    // entries have to be lower case and without a dot to match.
    if (task.acceptedExtensions.empty())
        return true;
    const std::string extension = lowerExtension(item);
    return std::find(task.acceptedExtensions.begin(), task.acceptedExtensions.end(), extension)
        != task.acceptedExtensions.end();
}

// Whether the task's previews are thumbnails of its inputs rather than the pages of one PDF.
bool showsThumbnails(const WorkflowDefinition& task, bool recipe)
{
    // A recipe rules out the page preview, so a task that would show PDF pages falls through to
    // the category test instead.
    const bool pages = task.needsPDFPreview() && !recipe;
    return !pages && (task.category == WorkflowCategory::images || task.id == WorkflowID::imagesToPDF);
}

// The inputs that get a thumbnail.
std::vector<fs::path> firstInputs(const std::vector<fs::path>& inputs)
{
    // The smaller of the two counts keeps the end iterator inside the list when there are fewer
    // inputs than tiles.
    return {inputs.begin(),
        inputs.begin() + static_cast<std::ptrdiff_t>(std::min(inputs.size(), AppModel::maximumThumbnails))};
}

QByteArray bytesOf(const std::vector<std::byte>& data)
{
    // This constructor copies the bytes, so the array stays valid after the vector is gone.
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

} // namespace

// Selection

void AppModel::select(const WorkflowDefinition& task)
{
    // Selecting a task detaches the workspace from its job by clearing the running state and the
    // job ID. The steps below then drop what belonged to the previous selection, before the new
    // task's options get their starting values.
    setIsRunning(false);
    m_workspaceJobID.reset();
    setRecipe(std::nullopt);
    // A folder scan remembers this value when it starts. Replacing it makes the result of a scan
    // from the previous selection count as outdated.
    m_selectionGeneration = QUuid::createUuid();
    resetPreview();
    // This works from the model's own list of scopes, not from the inputs or the destination, so
    // it also covers items that are no longer either.
    releaseScopes();
    setWorkflow(task);
    setInputs({});
    setDestination(std::nullopt);
    setResult(std::nullopt);
    setErrorMessage(std::nullopt);
    resetOptions();
}

void AppModel::resetOptions()
{
    setVideoQuality(VideoQuality::balanced);
    setVideoHeight(720);
    setTrimStart(0);
    setTrimEnd(2.0);
    setAudioFormat(AudioFormat::m4a);
    setFrameCount(3);
    setDecibels(-6.0);
    setRenameSettings(RenameOptions{"", "", "", "", true, false, NameCase::unchanged});
    setOrganizationRule(OrganizationRule::fileType);
    setQrReading(false);
    setQrText(QStringLiteral("Hello from Quillet"));
    // The plan and its reviewed mark are cleared together, so a review of an earlier plan does not
    // carry over to the next one.
    setFilePlan({});
    setPlanReviewed(false);
    setLongestEdge(1600);
    setPagesPerFile(1);
    setRotation(90);
    setDpi(144);
    setCropPercent(10);
    setStartNumber(1);
    setWatermark(QStringLiteral("DRAFT"));
    setPassword(QString());
    setImageFormat(ImageFormat::png);
    setQuality(0.8);
    setImageTransform(ImageTransform::clockwise);
}

void AppModel::focusSearch()
{
    navigate(AppSection::home);
    // A fresh value on each call makes the property change even when search is requested twice in
    // a row.
    setSearchFocusToken(QUuid::createUuid());
}

void AppModel::navigate(AppSection section)
{
    setShowSupport(false);
    setSection(section);
    setIsRunning(false);
    m_workspaceJobID.reset();
    setRecipe(std::nullopt);
    m_selectionGeneration = QUuid::createUuid();
    resetPreview();
    // Leaving a task does not go through resetOptions, so the password is cleared here. The other
    // options keep their values until a task is selected again.
    setPassword(QString());
    setWorkflow(std::nullopt);
    releaseScopes();
    setInputs({});
    setDestination(std::nullopt);
    setResult(std::nullopt);
    setErrorMessage(std::nullopt);
}

// Access

void AppModel::keepAccess(const fs::path& item)
{
    // Both lists hold an item at most once. Keeping the same item twice therefore starts its
    // access once, which a single stop balances.
    if (std::find(m_grants.begin(), m_grants.end(), item) == m_grants.end())
        m_grants.push_back(item);
    if (std::find(m_scopes.begin(), m_scopes.end(), item) != m_scopes.end())
        return;
    // An access that cannot be started leaves the item granted without a scope.
    if (m_access->startAccess(urlOf(item)))
        m_scopes.push_back(item);
}

void AppModel::releaseAccess(const fs::path& item)
{
    // An item whose access never started has no entry here, so stopAccess is called only for a
    // start that succeeded.
    const auto scope = std::find(m_scopes.begin(), m_scopes.end(), item);
    if (scope == m_scopes.end())
        return;
    m_scopes.erase(scope);
    m_access->stopAccess(urlOf(item));
}

void AppModel::releaseScopes()
{
    // The member is emptied before the first stop, and the loop walks a local list that nothing
    // called from it can change.
    const auto scopes = std::exchange(m_scopes, {});
    for (const auto& item : scopes)
        m_access->stopAccess(urlOf(item));
    m_grants.clear();
}

// Panels

void AppModel::chooseFiles()
{
    if (!m_workflow || m_isRunning || !m_panels)
        return;
    const WorkflowDefinition& task = *m_workflow;
    PanelRequest request;
    request.title
        = interfaceText(m_defaults, qText(chooseFilesTitleStart) + QString::fromStdString(task.title).toLower());
    request.prompt = interfaceText(m_defaults, chooseFilesPrompt);
    // Measuring folder sizes works on folders, so this task's panel offers directories instead of
    // files.
    const bool folders = task.id == WorkflowID::folderSizes;
    request.choosesFiles = !folders;
    request.choosesDirectories = folders;
    // A recipe may take several files even when the task itself is limited to one.
    request.allowsMultipleSelection = m_recipe || task.maximumInputs() > 1;
    for (const auto& extension : task.acceptedExtensions)
        request.allowedExtensions.append(QString::fromStdString(extension));
    request.filterName = interfaceText(m_defaults, "Files");
    // The panel answers through a callback, and the model or its task may have changed by then.
    // The guarded pointer covers the first case, and addFiles checks the task and the running
    // state again.
    m_panels->open(request, [model = QPointer<AppModel>(this)](std::optional<QList<QUrl>> chosen) {
        if (model && chosen)
            model->addFiles(*chosen);
    });
}

void AppModel::chooseFolder(std::string_view title,
    std::string_view prompt,
    bool canCreateDirectories,
    std::function<void(AppModel& model, const fs::path& folder)> chosen)
{
    if (!m_panels)
        return;
    PanelRequest request;
    request.title = interfaceText(m_defaults, title);
    request.prompt = interfaceText(m_defaults, prompt);
    request.choosesFiles = false;
    request.choosesDirectories = true;
    request.canCreateDirectories = canCreateDirectories;
    request.allowsMultipleSelection = false;
    // The chosen action runs only for a local folder while the model still exists. A dismissed
    // panel or an empty answer leaves everything as it was.
    m_panels->open(
        request, [model = QPointer<AppModel>(this), chosen = std::move(chosen)](std::optional<QList<QUrl>> answer) {
            if (!model || !answer || answer->isEmpty() || !answer->front().isLocalFile())
                return;
            chosen(*model, pathOf(answer->front()));
        });
}

void AppModel::chooseDestination()
{
    chooseFolder(destinationTitle, destinationPrompt, true, [](AppModel& model, const fs::path& folder) {
        // The old destination keeps its access while it is also an input.
        const auto& old = model.m_destination;
        // Choosing the same folder again must not release it. The old value is a reference to the
        // member, so this has to happen before setDestination overwrites it.
        if (old && *old != folder
            && std::find(model.m_inputs.begin(), model.m_inputs.end(), *old) == model.m_inputs.end())
            model.releaseAccess(*old);
        model.keepAccess(folder);
        model.setDestination(folder);
        model.setResult(std::nullopt);
    });
}

void AppModel::chooseSourceFolder()
{
    chooseFolder(sourceFolderTitle, sourceFolderPrompt, false, [](AppModel& model, const fs::path& folder) {
        model.keepAccess(folder);
        // The scan shows the loading state without setting m_previewWorking. That flag is how
        // later code tells a preview's loading from a scan's.
        model.setPreviewLoading(true);
        // The scan's result belongs to the selection in force now; select and navigate replace
        // this value.
        const QUuid selection = model.m_selectionGeneration;
        // Only the model going away stops a scan.
        model.runInBackground([&model, selection] { return selection == model.m_selectionGeneration; }, scanFailure,
            [folder, stop = model.m_lifetime.get_token()] {
                return FilePlanning::files(folder, sourceFolderLimit, stop);
            },
            [&model, selection](std::vector<fs::path> files) { model.applyScan(selection, std::move(files)); },
            [&model](QString message) { model.applyScanFailure(std::move(message)); });
    });
}

void AppModel::applyScan(QUuid selection, std::vector<fs::path> files)
{
    if (selection != m_selectionGeneration)
        return;
    // With no task, or with the workspace's job queued meanwhile, nothing can be added; the loading
    // state the scan set must still end.
    if (!m_workflow || m_isRunning) {
        // While a preview is being built, the loading state belongs to it and ends with it.
        if (!m_previewWorking)
            setPreviewLoading(false);
        return;
    }
    QList<QUrl> items;
    items.reserve(static_cast<qsizetype>(files.size()));
    for (const auto& file : files)
        items.append(urlOf(file));
    // The found files go through the same type, duplicate and limit checks as files chosen by
    // hand. The preview refresh in there also takes over the loading state.
    addFiles(items);
}

void AppModel::applyScanFailure(QString message)
{
    setPreviewLoading(false);
    setErrorMessage(std::move(message));
}

// Inputs

void AppModel::addFiles(const QList<QUrl>& items)
{
    if (!m_workflow || m_isRunning)
        return;
    // A copy, so the task used throughout this call stays the same even if a setter's change
    // signal leads to another selection.
    const WorkflowDefinition task = *m_workflow;
    const auto maximum = static_cast<std::size_t>(task.maximumInputs());

    // One acceptable file offered to a single-input task replaces the current one.
    if (!m_recipe && maximum == 1 && items.size() == 1 && items.front().isLocalFile()
        && accepts(task, pathOf(items.front()))) {
        // With a.pdf loaded and b.pdf offered, a.pdf is released and the list emptied, so b.pdf
        // finds room under the limit of one. Two files offered together skip this step and meet
        // the ordinary limit. An input that is also the destination keeps its access.
        resetPreview();
        for (const auto& input : m_inputs)
            if (input != m_destination)
                releaseAccess(input);
        setInputs({});
    }

    const std::size_t limit = m_recipe ? maximumRecipeInputs : maximum;
    std::vector<fs::path> inputs = m_inputs;
    std::size_t rejected = 0;
    for (const QUrl& url : items) {
        if (!url.isLocalFile()) {
            ++rejected;
            continue;
        }
        const fs::path item = pathOf(url);
        if (!accepts(task, item)) {
            ++rejected;
        } else if (std::find(inputs.begin(), inputs.end(), item) != inputs.end()) {
            // A file already in the list is skipped quietly while the task has room, and counts as
            // not added once it is full. With a maximum of 3, a repeat goes unmentioned at 2
            // inputs and is counted at 3.
            if (inputs.size() >= maximum)
                ++rejected;
        } else if (inputs.size() < limit) {
            // Access is taken only for items that really join the list, so rejected ones leave no
            // scope behind.
            keepAccess(item);
            inputs.push_back(item);
        } else {
            ++rejected;
        }
    }
    setInputs(std::move(inputs));
    setResult(std::nullopt);
    // Both refreshes come after setInputs because the preview reads the stored list, not the local
    // one.
    refreshPreview();
    refreshFilePlan();
    // The message is set last, so it reflects this addition rather than an error left from before.
    if (rejected > 0)
        setErrorMessage(qText(filesNotAddedStart) + QString::number(task.maximumInputs()) + qText(filesNotAddedEnd));
    else
        setErrorMessage(std::nullopt);
}

void AppModel::removeInput(qint64 index)
{
    // The negative test comes first because the cast to an unsigned type would turn -1 into a huge
    // index.
    if (index < 0 || static_cast<std::size_t>(index) >= m_inputs.size() || m_isRunning)
        return;
    std::vector<fs::path> inputs = m_inputs;
    // Copied before the erase, since the path is still needed to release its access.
    const fs::path removed = inputs[static_cast<std::size_t>(index)];
    inputs.erase(inputs.begin() + index);
    setInputs(std::move(inputs));
    // The destination keeps its access while it is the destination.
    if (removed != m_destination)
        releaseAccess(removed);
    setResult(std::nullopt);
    refreshPreview();
    refreshFilePlan();
}

void AppModel::moveInput(qint64 index, qint64 offset)
{
    const auto count = static_cast<qint64>(m_inputs.size());
    const qint64 target = index + offset;
    if (index < 0 || index >= count || target < 0 || target >= count || m_isRunning)
        return;
    std::vector<fs::path> inputs = m_inputs;
    // The two entries trade places and those between stay put: in a, b, c, index 2 with offset -2
    // gives c, b, a.
    std::swap(inputs[static_cast<std::size_t>(index)], inputs[static_cast<std::size_t>(target)]);
    setInputs(std::move(inputs));
    // Within the first inputs the tiles only change places; a file moved in from behind them needs its thumbnail.
    const auto shown = static_cast<qint64>(maximumThumbnails);
    // True when the swap crosses the edge of the thumbnail range. If the maximum were 12, swapping
    // 11 and 12 would cross it, while swapping 3 and 4 would not.
    if ((index < shown) != (target < shown))
        completeThumbnails();
    refreshFilePlan();
}

void AppModel::movePage(std::int64_t page, std::int64_t offset)
{
    if (m_isRunning)
        return;
    // Pages are found by their ID, not by position, because the order may already differ from the
    // document's. With order 1, 3, 2, moving page 2 by -1 goes from position 2 to 1 and gives 1,
    // 2, 3.
    const auto found = std::find(m_pageOrder.begin(), m_pageOrder.end(), page);
    if (found == m_pageOrder.end())
        return;
    const auto position = static_cast<std::int64_t>(found - m_pageOrder.begin());
    const std::int64_t target = position + offset;
    if (target < 0 || target >= static_cast<std::int64_t>(m_pageOrder.size()))
        return;
    std::vector<std::int64_t> order = m_pageOrder;
    std::swap(order[static_cast<std::size_t>(position)], order[static_cast<std::size_t>(target)]);
    setPageOrder(std::move(order));
    setResult(std::nullopt);
}

void AppModel::togglePage(std::int64_t page)
{
    if (m_isRunning)
        return;
    std::set<std::int64_t> selected = m_selectedPages;
    // erase returns how many entries it removed, so zero means the page was not selected and gets
    // added. From 1 and 3, toggling 3 leaves 1, and toggling it again restores both.
    if (!selected.erase(page))
        selected.insert(page);
    setSelectedPages(std::move(selected));
    setResult(std::nullopt);
}

// Previews

void AppModel::resetPreview()
{
    // The stop request only asks the running work to end, and a finished result may already be on
    // its way. The new generation below is what makes the apply methods discard it, so both steps
    // are needed.
    if (m_previewTask)
        m_previewTask->request_stop();
    m_previewGeneration = QUuid::createUuid();
    m_previewWorking = false;
    setPreviewLoading(false);
    setPdfPages({});
    setPageOrder({});
    setSelectedPages({});
    setFormFields({});
    setFormValues({});
    setImagePreviews({});
    setPreviewError(std::nullopt);
}

void AppModel::refreshPreview()
{
    resetPreview();
    if (!m_workflow || m_inputs.empty())
        return;
    const WorkflowDefinition task = *m_workflow;
    // Read after resetPreview, which has just created it. Work started below carries this token,
    // and its results count only while the token is current.
    const QUuid token = m_previewGeneration;
    setPreviewLoading(true);

    const bool pages = task.needsPDFPreview() && !m_recipe;
    const bool thumbnails = !pages && showsThumbnails(task, m_recipe.has_value());
    if (!pages && !thumbnails) {
        setPreviewLoading(false);
        return;
    }

    std::stop_source stop;
    // Copies of a stop source share one state, so a later request through the member reaches the
    // tokens handed out from the local one.
    m_previewTask = stop;
    m_previewWorking = true;
    if (thumbnails) {
        startThumbnail(token, stop.get_token(), firstInputs(m_inputs), 0);
        return;
    }
    // The file and the build function are captured by value, so the background step does not read
    // the model's members while they may be changing.
    runInBackground([this, token] { return token == m_previewGeneration; }, previewFailure,
        [file = m_inputs.front(), build = m_previews.pdf, stop = stop.get_token()] { return build(file, stop); },
        [this, token, id = task.id](DocumentPreview preview) { applyDocumentPreview(token, id, std::move(preview)); },
        [this, token](QString message) { applyPreviewFailure(token, std::move(message)); });
}

void AppModel::applyDocumentPreview(QUuid token, WorkflowID task, DocumentPreview preview)
{
    // A newer preview has started or the selection was reset, so this result must not overwrite
    // the current state.
    if (token != m_previewGeneration)
        return;
    std::vector<std::int64_t> order;
    std::set<std::int64_t> all;
    for (const auto& page : preview.pages) {
        order.push_back(page.id);
        all.insert(page.id);
    }
    std::map<std::string, std::string> values;
    // emplace keeps the first value when two fields share a name.
    for (const auto& field : preview.fields)
        values.emplace(field.name, field.value);
    // The order, the selection and the values are collected first because the pages and fields are
    // moved away from here on.
    setPdfPages(std::move(preview.pages));
    setPageOrder(std::move(order));
    // Removing pages starts from keeping every page; the other page tasks start from all of them.
    setSelectedPages(task == WorkflowID::removePDFPages ? std::set<std::int64_t>{} : std::move(all));
    setFormFields(std::move(preview.fields));
    setFormValues(std::move(values));
    // The setters above may have led to a new preview. Ending the work then would clear the
    // loading state of that one.
    if (token == m_previewGeneration)
        endPreviewWork();
}

// Thumbnails are built strictly one after another: the next starts only once the previous one was
// applied under a token that is still current.
void AppModel::startThumbnail(QUuid token, std::stop_token stop, std::vector<fs::path> inputs, std::size_t index)
{
    // The index must lie inside the list. Callers start at 0 with a list they have found not
    // empty, and continueThumbnails checks each later index.
    const fs::path file = inputs[index];
    runInBackground([this, token] { return token == m_previewGeneration; }, previewFailure,
        [file, stop, build = m_previews.image] { return bytesOf(build(file, stop)); },
        [this, token, stop, inputs, index](
            QByteArray png) mutable { applyThumbnail(token, stop, std::move(inputs), index, std::move(png)); },
        [this, token, stop, inputs, index](QString message) mutable {
            applyThumbnailFailure(token, stop, std::move(inputs), index, std::move(message));
        });
}

void AppModel::applyThumbnail(QUuid token,
    std::stop_token stop,
    std::vector<fs::path> inputs,
    std::size_t index,
    QByteArray png)
{
    if (token != m_previewGeneration)
        return;
    // The map is copied, extended and set again, so each tile appears as soon as it is ready
    // instead of waiting for the whole list.
    auto previews = m_imagePreviews;
    previews.insert_or_assign(inputs[index], std::move(png));
    setImagePreviews(std::move(previews));
    continueThumbnails(token, std::move(stop), std::move(inputs), index + 1);
}

void AppModel::applyThumbnailFailure(QUuid token,
    std::stop_token stop,
    std::vector<fs::path> inputs,
    std::size_t index,
    QString message)
{
    if (token != m_previewGeneration)
        return;
    // That file gets no tile; the files after it still get theirs.
    setPreviewError(std::move(message));
    continueThumbnails(token, std::move(stop), std::move(inputs), index + 1);
}

void AppModel::continueThumbnails(QUuid token, std::stop_token stop, std::vector<fs::path> inputs, std::size_t next)
{
    // A change signal may have started another preview meanwhile.
    if (token != m_previewGeneration)
        return;
    // With three inputs, the calls arrive with next at 1, 2 and then 3; the last one ends the
    // work.
    if (next < inputs.size())
        startThumbnail(token, std::move(stop), std::move(inputs), next);
    else
        endPreviewWork();
}

void AppModel::completeThumbnails()
{
    if (!m_workflow || !showsThumbnails(*m_workflow, m_recipe.has_value()))
        return;
    // Existing tiles are reused. If the first inputs are now a, b, c and only a and c have tiles,
    // those two are kept and b alone is built. A tile whose file moved out of the range is
    // dropped.
    const std::vector<fs::path> first = firstInputs(m_inputs);
    std::map<fs::path, QByteArray> kept;
    std::vector<fs::path> missing;
    for (const auto& input : first) {
        if (const auto found = m_imagePreviews.find(input); found != m_imagePreviews.end())
            kept.insert(*found);
        else
            missing.push_back(input);
    }
    if (m_previewTask)
        m_previewTask->request_stop();
    // The chain in progress is cut off here. Its unfinished files have no tile yet, so they are
    // already in the missing list and get built by the new chain.
    const QUuid token = m_previewGeneration = QUuid::createUuid();
    setImagePreviews(std::move(kept));
    setPreviewError(std::nullopt);
    // Setting the previews or the error may have started another preview, which then owns the task
    // and the loading state.
    if (token != m_previewGeneration)
        return;
    if (missing.empty()) {
        // Only the thumbnails' own loading ends here, not a folder scan's.
        if (m_previewWorking)
            endPreviewWork();
        return;
    }
    std::stop_source stop;
    m_previewTask = stop;
    m_previewWorking = true;
    setPreviewLoading(true);
    startThumbnail(token, stop.get_token(), std::move(missing), 0);
}

void AppModel::applyPreviewFailure(QUuid token, QString message)
{
    if (token != m_previewGeneration)
        return;
    // The work ends before the error is set, so a preview started in response to the error keeps
    // its own loading state.
    endPreviewWork();
    setPreviewError(std::move(message));
}

void AppModel::endPreviewWork()
{
    // The flag is cleared before the loading state changes, so code reacting to that change no
    // longer sees a preview at work.
    m_previewWorking = false;
    setPreviewLoading(false);
}
