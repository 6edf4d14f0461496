#include "Model/AppModel.h"
#include "Model/AppModelBackground.h"

#include "Common/ProgramLauncher.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Model/AccessScopes.h"
#include "Model/StorageLocation.h"
#include "Model/UpdateController.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Runs/DurableExecutor.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

// Creates the missing folders of `folder` owner-only; existing ones keep their mode. A failure is left
// for the first store write to report.
void createPrivateFolder(const fs::path& folder)
{
    // The path grows one component at a time, since mkdir creates a single level. For
    // /home/ann/data/app it tries /, /home, /home/ann, /home/ann/data and then the whole path.
    fs::path current;
    for (const auto& component : folder) {
        current /= component;
        // EEXIST is the normal answer for the upper levels and the walk goes on. Any other error
        // ends it, because the deeper folders could not be created either.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

} // namespace

// Call this only inside a catch handler: the bare throw below rethrows the exception being
// handled, and with none in flight it ends the program through std::terminate.
QString AppModel::failureMessage(std::string_view fallback)
{
    try {
        throw;
    } catch (const QuilletError& error) {
        // Only a QuilletError supplies its own wording. Any other exception is replaced by the
        // caller's fallback, so library error text does not reach the interface.
        return qText(error.description());
    } catch (...) {
        return qText(fallback);
    }
}

// Setters pass the member and its signal as arguments, which keeps the order of announcement,
// change and notification the same for all of them. The value is not compared with the old one, so
// assigning an equal value still emits both signals.
template <typename T, typename U> void AppModel::assign(T& member, U&& value, void (AppModel::*changed)())
{
    // Emitted while the member still holds its old value, so a directly connected receiver can
    // read the state before the change.
    emit willChange();
    member = std::forward<U>(value);
    emit(this->*changed)();
}

// Members are initialised in the order the class declares them, not in the order of this list.
// m_storageFolder must therefore stay declared before the journal, the recipe store, the workspace
// and the activity store, whose paths are built from it.
AppModel::AppModel(const AppServices& services, QObject* parent)
    : QObject(parent)
    , m_updates(new UpdateController(services.buildSettings, services.makeUpdater, this))
    , m_storageFolder(fs::path(services.storage.storageFolder().toStdString()))
    , m_journal(m_storageFolder / "Jobs-v1.json")
    , m_recipeStore(m_storageFolder / "Recipes-v1.json")
    , m_jobWorkspace(m_storageFolder / "Workspaces")
    , m_store(m_storageFolder / "Activity.json")
    , m_defaults(services.defaults)
    , m_launcher(services.launcher)
    , m_buildSettings(services.buildSettings)
    , m_feedbackTransport(services.feedbackTransport)
    , m_applicationBundle(services.applicationBundle)
    , m_supportEmail(services.buildSettings.supportEmail)
    , m_planFiles(services.planFiles)
    , m_panels(services.panels)
    , m_access(services.access ? services.access : std::make_shared<AccessScopes>())
    , m_revealer(services.revealer)
    , m_previews(services.previews)
    , m_languageModel(services.languageModel)
    , m_interpret(services.interpret)
    , m_sweepWorkspace(services.sweepWorkspace)
{
    // start() has to come last because it uses the stores and the sweep function set up above. Its
    // signals fire during construction, so a receiver connected afterwards has missed them and
    // must read the current state instead.
    m_runJob = services.runJob;
    start();
}

AppModel::~AppModel()
{
    // Previews, plans, scans and interpretations post back to this object: stop them and wait
    // before it goes away.
    if (m_previewTask)
        m_previewTask->request_stop();
    if (m_suggestionTask)
        m_suggestionTask->request_stop();
    // Each stop is requested before the wait below. Waiting first would last as long as the work
    // itself takes.
    m_lifetime.request_stop();
    // The running job stops at its next check; its outcome is posted to an object that is going away
    // and never applied, and the job's folder is left for the next start-up's sweep.
    if (m_worker)
        m_worker->request_stop();
    // Members are destroyed only after this body returns, so pool work that is still finishing can
    // use them up to this point.
    m_pool.waitForDone();
}

// Runs once, from the constructor. Each block catches its own failure, so unreadable activity does
// not keep the jobs from loading, and the sweep runs whatever happened before it.
void AppModel::start()
{
    createPrivateFolder(m_storageFolder);

    // Activity: loaded, then written back at once so the interrupted marks are kept.
    try {
        // Loaded into a local first, so a failed load leaves m_activity as it was. It also skips
        // the save below, which would otherwise replace the unreadable file with an empty list.
        auto loaded = m_store.load();
        m_activity = std::move(loaded);
        emit activityChanged();
        try {
            // When only this save fails, the loaded records stay in memory and on show; the notice
            // is the sole effect.
            m_store.save(m_activity);
        } catch (...) {
            setStorageNotice(qText(activityNotice), true);
        }
    } catch (...) {
        setStorageNotice(qText(activityNotice), true);
    }

    // Journal, then recipes; nothing is written when either cannot be read.
    try {
        // The journal and the recipes share one try block: if the journal fails, the recipes are
        // not read at all.
        m_jobs = m_journal.load();
        // A job cut off by the end of the last process whose password was never stored cannot be
        // retried: say what to do instead of suggesting a retry.
        for (auto& job : m_jobs)
            if (job.state == JobState::interrupted && !job.options && job.summary == JobJournal::interruptedSummary)
                job.summary = std::string(passwordNeededSummary);
        // Set before the recipes are read, so the two flags record how far loading came. With a
        // good journal and a damaged recipe file, this one is true and m_recipesLoaded is not set
        // here.
        m_journalLoaded = true;
        emit jobsChanged();
        m_savedRecipes = m_recipeStore.load();
        m_recipesLoaded = true;
        emit savedRecipesChanged();
    } catch (...) {
        // canRun() refuses every run while this is false, so no new job is offered on top of a
        // journal or recipe file that could not be read.
        m_durableStorageReady = false;
        setStorageNotice(qText(durableStorageNotice), true);
    }

    // No job runs yet, so every private job folder left here belongs to a process that ended mid-run. The
    // folders hold only private copies, so a failed sweep costs space, never a run.
    try {
        m_sweepWorkspace(m_jobWorkspace);
    } catch (...) {
        setStorageNotice(qText(sweepFailure), true);
    }
}

// Store notices

void AppModel::setStorageNotice(const QString& notice, bool failure)
{
    // Text and failure flag change between one pair of signals, so a receiver of
    // storageNoticeChanged never sees a new text with the old flag. Only the latest notice is
    // kept.
    emit willChange();
    m_storageNotice = notice;
    m_storageNoticeIsFailure = failure;
    emit storageNoticeChanged();
}

void AppModel::reportStorageFailure(const QString& notice)
{
    setStorageNotice(notice, true);
}

void AppModel::reportStorageSuccess(const QString& message)
{
    // A failure outranks a success: while a failure notice stands, success messages are dropped.
    // The flag is cleared only by a direct setStorageNotice call with false.
    if (m_storageNoticeIsFailure)
        return;
    setStorageNotice(message, false);
}

// Setters

void AppModel::setShowSupport(bool value)
{
    assign(m_showSupport, value, &AppModel::showSupportChanged);
}
void AppModel::setSearchFocusToken(QUuid value)
{
    assign(m_searchFocusToken, value, &AppModel::searchFocusTokenChanged);
}
void AppModel::setSection(AppSection value)
{
    assign(m_section, value, &AppModel::sectionChanged);
}

// A new query makes everything derived from the old one stale, so this also stops a running
// interpretation, clears its discovery and ends the resolving state. Assigning m_query directly
// would leave the old answer beside the new text.
void AppModel::setQuery(const QString& value)
{
    assign(m_query, value, &AppModel::queryChanged);
    // The handle is kept: the interpretation that owns it sees the stop and ends by itself.
    if (m_suggestionTask)
        m_suggestionTask->request_stop();
    setDiscovery(std::nullopt);
    setResolvingIntent(false);
}

void AppModel::setDiscovery(std::optional<DiscoveryResult> value)
{
    assign(m_discovery, std::move(value), &AppModel::discoveryChanged);
}
void AppModel::setResolvingIntent(bool value)
{
    assign(m_resolvingIntent, value, &AppModel::resolvingIntentChanged);
}
void AppModel::setCategory(std::optional<WorkflowCategory> value)
{
    assign(m_category, value, &AppModel::categoryChanged);
}
void AppModel::setWorkflow(std::optional<WorkflowDefinition> value)
{
    assign(m_workflow, std::move(value), &AppModel::workflowChanged);
}
void AppModel::setInputs(std::vector<fs::path> value)
{
    assign(m_inputs, std::move(value), &AppModel::inputsChanged);
}
void AppModel::setDestination(std::optional<fs::path> value)
{
    assign(m_destination, std::move(value), &AppModel::destinationChanged);
}

// This setter and the five after it share previewContentChanged. The signal does not say which
// part changed, so receivers reread them all, and setting several parts emits it several times.
void AppModel::setPdfPages(std::vector<PDFPreviewPage> value)
{
    assign(m_pdfPages, std::move(value), &AppModel::previewContentChanged);
}
void AppModel::setPageOrder(std::vector<std::int64_t> value)
{
    assign(m_pageOrder, std::move(value), &AppModel::previewContentChanged);
}
void AppModel::setSelectedPages(std::set<std::int64_t> value)
{
    assign(m_selectedPages, std::move(value), &AppModel::previewContentChanged);
}
void AppModel::setFormFields(std::vector<PDFFormField> value)
{
    assign(m_formFields, std::move(value), &AppModel::previewContentChanged);
}
void AppModel::setFormValues(std::map<std::string, std::string> value)
{
    assign(m_formValues, std::move(value), &AppModel::previewContentChanged);
}
void AppModel::setImagePreviews(std::map<fs::path, QByteArray> value)
{
    assign(m_imagePreviews, std::move(value), &AppModel::previewContentChanged);
}

void AppModel::setPreviewLoading(bool value)
{
    assign(m_previewLoading, value, &AppModel::previewStateChanged);
}
void AppModel::setPreviewError(std::optional<QString> value)
{
    assign(m_previewError, std::move(value), &AppModel::previewStateChanged);
}

// The option setters store values as given, without range checks. A bad value shows up later, when
// canRun() validates the result of currentOptions(), so a half-typed number can sit here without
// an error.
void AppModel::setLongestEdge(qint64 value)
{
    assign(m_longestEdge, value, &AppModel::optionsChanged);
}
void AppModel::setPagesPerFile(qint64 value)
{
    assign(m_pagesPerFile, value, &AppModel::optionsChanged);
}
void AppModel::setRotation(qint64 value)
{
    assign(m_rotation, value, &AppModel::optionsChanged);
}
void AppModel::setDpi(qint64 value)
{
    assign(m_dpi, value, &AppModel::optionsChanged);
}
void AppModel::setCropPercent(qint64 value)
{
    assign(m_cropPercent, value, &AppModel::optionsChanged);
}
void AppModel::setStartNumber(qint64 value)
{
    assign(m_startNumber, value, &AppModel::optionsChanged);
}
void AppModel::setWatermark(const QString& value)
{
    assign(m_watermark, value, &AppModel::optionsChanged);
}
void AppModel::setPassword(const QString& value)
{
    assign(m_password, value, &AppModel::optionsChanged);
}
void AppModel::setImageFormat(ImageFormat value)
{
    assign(m_imageFormat, value, &AppModel::optionsChanged);
}
void AppModel::setQuality(double value)
{
    assign(m_quality, value, &AppModel::optionsChanged);
}
void AppModel::setImageTransform(ImageTransform value)
{
    assign(m_imageTransform, value, &AppModel::optionsChanged);
}
void AppModel::setVideoQuality(VideoQuality value)
{
    assign(m_videoQuality, value, &AppModel::optionsChanged);
}
void AppModel::setVideoHeight(qint64 value)
{
    assign(m_videoHeight, value, &AppModel::optionsChanged);
}
void AppModel::setTrimStart(double value)
{
    assign(m_trimStart, value, &AppModel::optionsChanged);
}
void AppModel::setTrimEnd(double value)
{
    assign(m_trimEnd, value, &AppModel::optionsChanged);
}
void AppModel::setAudioFormat(AudioFormat value)
{
    assign(m_audioFormat, value, &AppModel::optionsChanged);
}
void AppModel::setFrameCount(qint64 value)
{
    assign(m_frameCount, value, &AppModel::optionsChanged);
}
void AppModel::setDecibels(double value)
{
    assign(m_decibels, value, &AppModel::optionsChanged);
}
void AppModel::setQrReading(bool value)
{
    assign(m_qrReading, value, &AppModel::optionsChanged);
}
void AppModel::setQrText(const QString& value)
{
    assign(m_qrText, value, &AppModel::optionsChanged);
}

// Planned names depend on these settings, so the old plan and its review are discarded and a new
// plan is requested. The settings are stored first because refreshFilePlan() copies them from the
// member.
void AppModel::setRenameSettings(RenameOptions value)
{
    assign(m_renameSettings, std::move(value), &AppModel::optionsChanged);
    refreshFilePlan();
}

// Follows the same order as setRenameSettings(). If the current workflow is neither renaming nor
// organizing, the refresh only clears the plan.
void AppModel::setOrganizationRule(OrganizationRule value)
{
    assign(m_organizationRule, value, &AppModel::optionsChanged);
    refreshFilePlan();
}

void AppModel::setFilePlan(std::vector<FilePlanEntry> value)
{
    assign(m_filePlan, std::move(value), &AppModel::filePlanChanged);
}
// The review counts for the plan now held. refreshFilePlan() withdraws it, but setFilePlan() alone
// does not, so code that replaces a plan directly must reset this too.
void AppModel::setPlanReviewed(bool value)
{
    assign(m_planReviewed, value, &AppModel::filePlanChanged);
}
void AppModel::setRecipe(std::optional<Recipe> value)
{
    assign(m_recipe, std::move(value), &AppModel::recipeChanged);
}
void AppModel::setSavedRecipes(std::vector<Recipe> value)
{
    assign(m_savedRecipes, std::move(value), &AppModel::savedRecipesChanged);
}
void AppModel::setJobs(std::vector<StoredJob> value)
{
    assign(m_jobs, std::move(value), &AppModel::jobsChanged);
}
void AppModel::setActiveJobID(std::optional<UUID> value)
{
    assign(m_activeJobID, value, &AppModel::activeJobIDChanged);
}
void AppModel::setWorkspaceJobID(std::optional<UUID> value)
{
    m_workspaceJobID = value;
}
void AppModel::setProgress(JobProgress value)
{
    assign(m_progress, std::move(value), &AppModel::progressChanged);
}
void AppModel::setIsRunning(bool value)
{
    assign(m_isRunning, value, &AppModel::isRunningChanged);
}
void AppModel::setResult(std::optional<JobResult> value)
{
    assign(m_result, std::move(value), &AppModel::resultChanged);
}
void AppModel::setErrorMessage(std::optional<QString> value)
{
    assign(m_errorMessage, std::move(value), &AppModel::errorMessageChanged);
}
void AppModel::setActivity(std::vector<ActivityRecord> value)
{
    assign(m_activity, std::move(value), &AppModel::activityChanged);
}
void AppModel::setShowHelp(bool value)
{
    assign(m_showHelp, value, &AppModel::showHelpChanged);
}
void AppModel::setFeedbackTopic(std::optional<FeedbackTopic> value)
{
    assign(m_feedbackTopic, value, &AppModel::feedbackTopicChanged);
}
void AppModel::setShowSettings(bool value)
{
    assign(m_showSettings, value, &AppModel::showSettingsChanged);
}

// Derived state

bool AppModel::hasActiveJobs() const noexcept
{
    // Queued jobs count as active as well as running ones, so openUninstaller() also refuses while
    // work is merely waiting.
    return std::any_of(m_jobs.begin(), m_jobs.end(),
        [](const StoredJob& job) { return job.state == JobState::queued || job.state == JobState::running; });
}

// m_progress is a single record, not one per job. If another job has reached 60 percent while the
// workspace's job still waits, returning m_progress would show that 60 percent for the wrong job,
// so a queued job reports 0 and the queued message instead.
JobProgress AppModel::workspaceProgress() const
{
    if (m_workspaceJobID) {
        const auto job = std::find_if(
            m_jobs.begin(), m_jobs.end(), [&](const StoredJob& entry) { return entry.id == *m_workspaceJobID; });
        if (job != m_jobs.end() && job->state == JobState::queued)
            return JobProgress{0, std::string(queuedMessage)};
    }
    // Also the answer when no workspace job is set, when its identifier is no longer in the list,
    // and when the job has left the queue.
    return m_progress;
}

bool AppModel::modelSuggestionsEnabled() const
{
    return m_defaults.modelSuggestions();
}

// Answers only yes or no, without a reason. The cheap state checks come first; validation, which
// reports by throwing, comes last.
bool AppModel::canRun() const
{
    if (!m_durableStorageReady || !m_workflow || m_isRunning)
        return false;
    const WorkflowDefinition& task = *m_workflow;
    // Converted to a signed type so that it compares cleanly with the signed limits.
    const auto count = static_cast<std::int64_t>(m_inputs.size());
    if (count < task.minimumInputs)
        return false;
    // A recipe replaces the workflow's own upper limit with maximumRecipeInputs. A count equal to
    // the limit is accepted.
    if (count > (m_recipe ? static_cast<std::int64_t>(maximumRecipeInputs) : task.maximumInputs()))
        return false;
    if (!m_destination)
        return false;
    // Workflows that work on chosen pages need those pages loaded without an error. With a recipe
    // this check is skipped.
    if (task.needsPDFPreview() && !m_recipe && (m_previewLoading || m_pdfPages.empty() || m_previewError))
        return false;
    // The plan needs one entry for each input: three files with a plan of two entries are refused.
    // As refreshFilePlan() empties the plan first, a run stays blocked until the new plan has
    // arrived and been reviewed.
    if ((task.id == WorkflowID::renameFiles || task.id == WorkflowID::organizeFiles)
        && (m_filePlan.size() != m_inputs.size() || !m_planReviewed || m_previewLoading))
        return false;
    // Reading a code takes exactly one picture, which the general input limits above do not
    // express.
    if (task.id == WorkflowID::qrCodes && m_qrReading && count != 1)
        return false;
    // Only QuilletError means "not runnable" here; any other exception passes on to the caller.
    try {
        if (m_recipe)
            m_recipe->validate();
        const auto queued = std::count_if(
            m_jobs.begin(), m_jobs.end(), [](const StoredJob& job) { return job.state == JobState::queued; });
        // Only waiting jobs fill the queue; a running one does not count. Reaching
        // maximumQueuedJobs already refuses, so one more job can never exceed it.
        if (static_cast<std::size_t>(queued) >= maximumQueuedJobs)
            return false;
        // currentOptions() may throw by itself, for example when every page is selected for
        // removal. The handler below turns that into a plain refusal as well.
        currentOptions().validate(task.id);
    } catch (const QuilletError&) {
        return false;
    }
    return true;
}

std::optional<std::string> AppModel::optionRule() const
{
    if (!m_workflow)
        return std::nullopt;
    const WorkflowID task = m_workflow->id;
    if (task == WorkflowID::removePDFPages) {
        const auto kept = std::count_if(m_pageOrder.begin(), m_pageOrder.end(),
            [this](std::int64_t page) { return !m_selectedPages.contains(page); });
        if (!m_pageOrder.empty() && kept == 0)
            return std::string(keepOnePageRule);
        return std::nullopt;
    }
    // Each of these tasks has one option that can break a rule, so a refusal names that option.
    std::string_view rule;
    switch (task) {
    case WorkflowID::watermarkPDF:
    case WorkflowID::watermarkImages:
        rule = watermarkRule;
        break;
    case WorkflowID::protectPDF:
        // Before anything is typed the field's own title names the rule.
        if (m_password.isEmpty())
            return std::nullopt;
        rule = passwordRule;
        break;
    case WorkflowID::trimMedia:
        rule = trimRule;
        break;
    case WorkflowID::renameFiles:
        rule = renameRule;
        break;
    default:
        return std::nullopt;
    }
    try {
        currentOptions().validate(task);
    } catch (const QuilletError&) {
        return std::string(rule);
    }
    return std::nullopt;
}

// Reads only the fields the chosen workflow uses, so values left over from another workflow do no
// harm. Throws when no workflow is set. Apart from the page removal check it does not judge the
// values; the caller runs validate().
WorkflowOptions AppModel::currentOptions() const
{
    if (!m_workflow)
        throw QuilletError(QuilletError::Code::unknownWorkflow);
    std::vector<std::int64_t> selected;
    // Walks the page order rather than the set, so the selection follows the arranged order: with
    // order 3, 1, 2 and pages 1 and 3 selected, the result is 3, 1. A selected page missing from
    // the order is left out.
    for (const auto page : m_pageOrder)
        if (m_selectedPages.contains(page))
            selected.push_back(page);

    // These helpers wrap one alternative in its family's options type and then in WorkflowOptions,
    // which keeps each case below to a single line.
    const auto pdf = [](PDFOptions::Value value) { return WorkflowOptions{PDFOptions{std::move(value)}}; };
    const auto image = [](ImageOptions::Value value) { return WorkflowOptions{ImageOptions{std::move(value)}}; };
    const auto media = [](MediaOptions::Value value) { return WorkflowOptions{MediaOptions{std::move(value)}}; };
    const auto files = [](FileOptions::Value value) { return WorkflowOptions{FileOptions{std::move(value)}}; };
    const auto document
        = [](DocumentOptions::Value value) { return WorkflowOptions{DocumentOptions{std::move(value)}}; };

    // There is no default case: a workflow identifier without its own case falls through to the
    // throw after the switch instead of running with the wrong options.
    switch (m_workflow->id) {
    case WorkflowID::mergePDF:
        return WorkflowOptions{WorkflowOptions::MergePDF{}};
    case WorkflowID::resizeImages:
        return WorkflowOptions{WorkflowOptions::ResizeImages{m_longestEdge}};
    case WorkflowID::splitPDF:
        return pdf(PDFOptions::Split{m_pagesPerFile});
    case WorkflowID::extractPDFPages:
        return pdf(PDFOptions::Extract{selected});
    // With four pages, selecting three passes and selecting four throws, since 4 >= 4. An empty
    // page order throws too, because 0 >= 0.
    case WorkflowID::removePDFPages:
        // At least one page must stay.
        if (selected.size() >= m_pageOrder.size())
            throw QuilletError(QuilletError::Code::invalidOptions);
        return pdf(PDFOptions::Remove{selected});
    case WorkflowID::rotatePDFPages:
        return pdf(PDFOptions::Rotate{selected, m_rotation});
    case WorkflowID::reorderPDFPages:
        return pdf(PDFOptions::Reorder{m_pageOrder});
    case WorkflowID::imagesToPDF:
        return pdf(PDFOptions::FromImages{});
    case WorkflowID::pdfToImages:
        return pdf(PDFOptions::ToImages{m_dpi});
    case WorkflowID::compressPDF:
        return pdf(PDFOptions::Compress{});
    case WorkflowID::cropPDF:
        return pdf(PDFOptions::Crop{m_cropPercent});
    case WorkflowID::numberPDF:
        return pdf(PDFOptions::Number{m_startNumber});
    case WorkflowID::watermarkPDF:
        return pdf(PDFOptions::Watermark{utf8(m_watermark)});
    case WorkflowID::extractPDFText:
        return pdf(PDFOptions::ExtractText{});
    case WorkflowID::ocrPDF:
        return pdf(PDFOptions::OCR{});
    case WorkflowID::protectPDF:
        return pdf(PDFOptions::Protect{utf8(m_password)});
    case WorkflowID::fillPDFForms:
        return pdf(PDFOptions::Fill{m_formValues});
    case WorkflowID::convertImages:
        return image(ImageOptions::Convert{m_imageFormat, m_quality});
    case WorkflowID::compressImages:
        return image(ImageOptions::Compress{m_quality});
    case WorkflowID::cropImages:
        return image(ImageOptions::Crop{m_cropPercent});
    case WorkflowID::transformImages:
        return image(ImageOptions::Transform{m_imageTransform});
    case WorkflowID::inspectImages:
        return image(ImageOptions::Inspect{});
    case WorkflowID::stripImageMetadata:
        return image(ImageOptions::RemoveMetadata{});
    case WorkflowID::watermarkImages:
        return image(ImageOptions::Watermark{utf8(m_watermark)});
    case WorkflowID::contactSheet:
        return image(ImageOptions::ContactSheet{});
    case WorkflowID::checksum:
        return WorkflowOptions{WorkflowOptions::Checksum{}};
    case WorkflowID::transcodeVideo:
        return media(MediaOptions::Transcode{m_videoQuality});
    case WorkflowID::resizeVideo:
        return media(MediaOptions::Resize{m_videoHeight});
    case WorkflowID::trimMedia:
        return media(MediaOptions::Trim{m_trimStart, m_trimEnd});
    case WorkflowID::removeAudio:
        return media(MediaOptions::RemoveAudio{});
    case WorkflowID::extractAudio:
        return media(MediaOptions::ExtractAudio{});
    case WorkflowID::convertAudio:
        return media(MediaOptions::ConvertAudio{m_audioFormat});
    case WorkflowID::exportFrames:
        return media(MediaOptions::Frames{m_frameCount});
    case WorkflowID::mergeAudio:
        return media(MediaOptions::MergeAudio{});
    case WorkflowID::adjustLoudness:
        return media(MediaOptions::Loudness{m_decibels});
    case WorkflowID::renameFiles:
        return files(FileOptions::Rename{m_renameSettings});
    case WorkflowID::organizeFiles:
        return files(FileOptions::Organize{m_organizationRule});
    case WorkflowID::createZIP:
        return files(FileOptions::CreateZIP{});
    case WorkflowID::extractZIP:
        return files(FileOptions::ExtractZIP{});
    case WorkflowID::findDuplicates:
        return files(FileOptions::Duplicates{});
    case WorkflowID::folderSizes:
        return files(FileOptions::FolderSizes{});
    case WorkflowID::verifyChecksums:
        return files(FileOptions::VerifyChecksums{});
    case WorkflowID::inspectFiles:
        return files(FileOptions::Inspect{});
    case WorkflowID::imageOCR:
        return document(DocumentOptions::ImageOCR{});
    case WorkflowID::textDiff:
        return document(DocumentOptions::Diff{});
    case WorkflowID::textCleanup:
        return document(DocumentOptions::Cleanup{});
    case WorkflowID::renderTextPDF:
        return document(DocumentOptions::RenderPDF{});
    case WorkflowID::qrCodes:
        // The reading mode ignores m_qrText, so text typed for a new code cannot affect a read.
        if (m_qrReading)
            return document(DocumentOptions::QRRead{});
        return document(DocumentOptions::QRGenerate{utf8(m_qrText)});
    }
    throw QuilletError(QuilletError::Code::unknownWorkflow);
}

// File plans

void AppModel::refreshFilePlan()
{
    std::optional<FileOptions> options;
    if (m_workflow && !m_inputs.empty() && m_workflow->id == WorkflowID::renameFiles)
        options = FileOptions{FileOptions::Rename{m_renameSettings}};
    else if (m_workflow && !m_inputs.empty() && m_workflow->id == WorkflowID::organizeFiles)
        options = FileOptions{FileOptions::Organize{m_organizationRule}};
    // Loading is announced before the old plan goes, so a view can keep that plan in its place meanwhile.
    if (options)
        setPreviewLoading(true);
    setPlanReviewed(false);
    setFilePlan({});
    if (!options)
        return;

    if (m_previewTask)
        m_previewTask->request_stop();
    const QUuid token = QUuid::createUuid();
    m_previewGeneration = token;
    setPreviewLoading(true);
    m_previewWorking = true;

    std::stop_source stop;
    m_previewTask = stop;
    runInBackground([this, token] { return token == m_previewGeneration; }, filePlanFailure,
        [inputs = m_inputs, options = std::move(*options), planFiles = m_planFiles, stop = stop.get_token()] {
            return planFiles(inputs, options, stop);
        },
        [this, token](std::vector<FilePlanEntry> plan) { applyFilePlan(token, std::move(plan)); },
        [this, token](QString message) { applyFilePlanFailure(token, std::move(message)); });
}

void AppModel::applyFilePlan(QUuid token, std::vector<FilePlanEntry> plan)
{
    // A newer refresh has replaced the generation, so this plan belongs to old inputs or settings.
    // Returning before any change also leaves the newer request's loading state alone.
    if (token != m_previewGeneration)
        return;
    m_previewWorking = false;
    // The plan is stored before loading ends, so a receiver that reacts to the end of loading
    // finds it in place. It arrives unreviewed, as refreshFilePlan() cleared the mark.
    setFilePlan(std::move(plan));
    setPreviewLoading(false);
    setPreviewError(std::nullopt);
}

// The plan stays empty after a failure, so its size cannot match the inputs and canRun() keeps
// refusing. A stale failure is dropped like a stale plan, so it cannot put an error over a newer
// request.
void AppModel::applyFilePlanFailure(QUuid token, QString message)
{
    if (token != m_previewGeneration)
        return;
    m_previewWorking = false;
    setPreviewLoading(false);
    setPreviewError(std::move(message));
}

// Outside actions

void AppModel::contact(FeedbackTopic topic)
{
    // Help and settings are switched off before the topic is set, so a receiver of
    // feedbackTopicChanged already sees both closed.
    setShowHelp(false);
    setShowSettings(false);
    setFeedbackTopic(topic);
}

QString AppModel::uninstallerFailureMessage() const
{
    // Without a support address the sentence leaves out the contact advice, which would otherwise
    // end in a blank.
    if (m_supportEmail.isEmpty())
        return QStringLiteral("The uninstaller could not open. Quit Quillet and move it to the trash.");
    return QStringLiteral("The uninstaller could not open. Quit Quillet and move it to the trash, or contact %1.")
        .arg(m_supportEmail);
}

void AppModel::openUninstaller()
{
    // Returns without a message while a job is queued or running.
    if (hasActiveJobs())
        return;
    const QString installer = QDir(m_applicationBundle).filePath(QStringLiteral("Contents/Helpers/Quillet Setup.app"));
    // The answer may come after the model has been destroyed. QPointer turns null then, where a
    // captured this would dangle. A successful opening needs no further action.
    m_launcher.open(installer, [model = QPointer<AppModel>(this)](bool opened) {
        if (!model || opened)
            return;
        const QString message = model->uninstallerFailureMessage();
        // The message is stored before the signal goes out, so a receiver of uninstallerFailed
        // finds the same text in the model's state.
        model->setErrorMessage(message);
        emit model->uninstallerFailed(message);
    });
}
