#pragma once

#include "Model/AppSection.h"
#include "Model/AppServices.h"

#include "Catalog/Catalog.h"
#include "Catalog/JobRecords.h"
#include "Catalog/OptionBounds.h"
#include "Catalog/WorkflowOptions.h"
#include "Core/ComposedText.h"
#include "Core/QuilletError.h"
#include "Discovery/DiscoveryResult.h"
#include "Processors/FilePlanning.h"
#include "Processors/PreviewService.h"
#include "Stores/ActivityStore.h"
#include "Stores/JobJournal.h"
#include "Stores/RecipeStore.h"
#include "Stores/Recipes.h"
#include "Stores/StoredJob.h"
#include "Support/FeedbackMessage.h"
#include "Support/FeedbackSubmission.h"
#include "Support/FeedbackTopic.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

class UpdateController;
namespace QuilletTest {
class AppModelTestAccess;
}

// The one state holder of the application. QtCore only; confined to the thread that made it (the
// interface thread). Background work (previews, file plans, folder scans, request interpretation, the
// running job) runs on the model's own pool and hands its result back by queued invocation; a result
// whose token is no longer current is dropped.
//
// Every assignment to a published property emits `willChange()` first and its change signal after,
// also when the value is unchanged: actions hang on assignments. Derived values are computed on read.
//
// Creation runs the start-up sequence and never throws: unreadable stores become `storageNotice` and
// leave their files untouched; an unreadable journal or recipe store disables new runs for this process.
// The destructor asks the background work and the running job to stop, waits for them and applies
// none of their outcomes; the job's entry stays running on disk and is read back as interrupted.
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showSupport READ showSupport WRITE setShowSupport NOTIFY showSupportChanged)
    Q_PROPERTY(QUuid searchFocusToken READ searchFocusToken NOTIFY searchFocusTokenChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool resolvingIntent READ resolvingIntent NOTIFY resolvingIntentChanged)
    Q_PROPERTY(bool previewLoading READ previewLoading NOTIFY previewStateChanged)
    Q_PROPERTY(qint64 longestEdge READ longestEdge WRITE setLongestEdge NOTIFY optionsChanged)
    Q_PROPERTY(qint64 pagesPerFile READ pagesPerFile WRITE setPagesPerFile NOTIFY optionsChanged)
    Q_PROPERTY(qint64 rotation READ rotation WRITE setRotation NOTIFY optionsChanged)
    Q_PROPERTY(qint64 dpi READ dpi WRITE setDpi NOTIFY optionsChanged)
    Q_PROPERTY(qint64 cropPercent READ cropPercent WRITE setCropPercent NOTIFY optionsChanged)
    Q_PROPERTY(qint64 startNumber READ startNumber WRITE setStartNumber NOTIFY optionsChanged)
    Q_PROPERTY(QString watermark READ watermark WRITE setWatermark NOTIFY optionsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY optionsChanged)
    Q_PROPERTY(double quality READ quality WRITE setQuality NOTIFY optionsChanged)
    Q_PROPERTY(qint64 videoHeight READ videoHeight WRITE setVideoHeight NOTIFY optionsChanged)
    Q_PROPERTY(double trimStart READ trimStart WRITE setTrimStart NOTIFY optionsChanged)
    Q_PROPERTY(double trimEnd READ trimEnd WRITE setTrimEnd NOTIFY optionsChanged)
    Q_PROPERTY(qint64 frameCount READ frameCount WRITE setFrameCount NOTIFY optionsChanged)
    Q_PROPERTY(double decibels READ decibels WRITE setDecibels NOTIFY optionsChanged)
    Q_PROPERTY(bool qrReading READ qrReading WRITE setQrReading NOTIFY optionsChanged)
    Q_PROPERTY(QString qrText READ qrText WRITE setQrText NOTIFY optionsChanged)
    Q_PROPERTY(bool planReviewed READ planReviewed WRITE setPlanReviewed NOTIFY filePlanChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool hasActiveJobs READ hasActiveJobs NOTIFY jobsChanged)
    Q_PROPERTY(bool canRun READ canRun)
    Q_PROPERTY(bool modelSuggestionsEnabled READ modelSuggestionsEnabled)

public:
    static constexpr std::size_t maximumRecipeInputs = 300;
    static constexpr std::size_t maximumQueuedJobs = 20;

    // The model's own texts, in English; views translate them where they show them.
    static constexpr std::string_view activityNotice
        = "Activity could not be loaded. Your exported files are unaffected.";
    static constexpr std::string_view durableStorageNotice
        = "Saved jobs or recipes could not be loaded. Existing files were preserved. New tasks are disabled until "
          "storage is recovered.";
    static constexpr std::string_view preparingMessage = "Preparing…";
    static constexpr std::string_view queuedMessage = "Queued · waiting for the current task";
    static constexpr std::string_view filePlanFailure = "Could not prepare a file plan.";
    static constexpr std::string_view interpretationFailure
        = "Your request could not be interpreted. Search the tasks by name instead.";
    static constexpr std::string_view sweepFailure
        = "Unfinished job folders from an earlier session could not be removed. Your files are unaffected.";

    // The option rules the model can name, with the options' own bounds, and the input limits it can tell apart.
    static constexpr std::string_view watermarkRule = Quillet::composedText<[] {
        return Quillet::composed("Enter watermark text of up to ", Quillet::OptionBounds::maximumWatermarkCharacters,
            " characters, without control characters.");
    }>;
    static constexpr std::string_view passwordRule = Quillet::composedText<[] {
        return Quillet::composed("The password needs ", Quillet::OptionBounds::passwordBytes.minimum, "–",
            Quillet::OptionBounds::passwordBytes.maximum, " ASCII characters.");
    }>;
    static constexpr std::string_view keepOnePageRule = "Keep at least one page.";
    static constexpr std::string_view trimRule = Quillet::composedText<[] {
        return Quillet::composed("Choose a start of ", Quillet::OptionBounds::trimSeconds.minimum,
            " seconds or later and an end after it, up to ", Quillet::OptionBounds::trimSeconds.maximum, " seconds.");
    }>;
    static constexpr std::string_view renameRule = Quillet::composedText<[] {
        return Quillet::composed("Prefix, suffix, find and replacement can have up to ",
            Quillet::OptionBounds::maximumRenameTextBytes,
            " bytes each, without “/”, “:”, “\\” or control characters.");
    }>;
    static constexpr std::string_view trimRangeRule = "The end must be within every selected recording.";
    static constexpr std::string_view inputLimits
        = "Each file can be up to 128 MB, and all files together up to 512 MB.";
    static constexpr std::string_view fileSizeLimit = "Each file can be up to 128 MB. Choose a smaller file.";
    static constexpr std::string_view totalSizeLimit
        = "All files together can be up to 512 MB. Choose fewer or smaller files.";

    // The queue's texts.
    static constexpr std::string_view runningSummary = "Processing on this computer";
    static constexpr std::string_view passwordNeededSummary
        = "Choose this task again and enter its password. Passwords are never saved.";
    static constexpr std::string_view startFailure
        = "File access expired or the job could not be saved. Choose the files and destination again.";
    static constexpr std::string_view canceledSummary = "Canceled safely. Originals preserved.";
    static constexpr std::string_view genericRunFailure
        = "The task could not finish. Check file permissions and try again.";
    static constexpr std::string_view canceledBeforeStart = "Canceled before starting";
    static constexpr std::string_view retrySummary = "Queued for a safe retry";
    static constexpr std::string_view recordFailure
        = "Could not save the job and its file permissions. Choose the files and destination again.";
    static constexpr std::string_view cancelingMessage = "Canceling safely…";
    static constexpr std::string_view journalNotice
        = "Job history could not be saved. Results are protected by their recovery receipts.";
    static constexpr std::string_view retryNotice = "Could not save the retry. Existing results are unaffected.";
    static constexpr std::string_view persistNotice
        = "Activity could not be saved. Your exported files are unaffected.";
    static constexpr std::string_view partialRetryMessage
        = "Only failed files were added. Review settings and choose a destination for a new run.";
    static constexpr std::string_view revealNotice
        = "This result folder has moved or access expired. Locate it in your file manager.";
    // When no file manager and no folder opener answered: where to find the result by hand ("%@": the folder).
    static constexpr std::string_view revealUnanswered = "No file manager could show your result. It is in %@.";

    // The selection's texts. The refusal of `addFiles` names the task's own maximum: "Some files were
    // not added. Check the accepted types and the 1-file limit."
    static constexpr std::string_view filesNotAddedStart
        = "Some files were not added. Check the accepted types and the ";
    static constexpr std::string_view filesNotAddedEnd = "-file limit.";
    static constexpr std::string_view previewFailure = "Preview unavailable. Try a smaller file.";
    static constexpr std::string_view scanFailure = "This folder could not be scanned.";
    // Panel texts; the files panel's title is this start and the task's title in lower case.
    static constexpr std::string_view chooseFilesTitleStart = "Choose files for ";
    static constexpr std::string_view chooseFilesPrompt = "Add files";
    static constexpr std::string_view destinationTitle = "Choose where to save your results";
    static constexpr std::string_view destinationPrompt = "Use this folder";
    static constexpr std::string_view sourceFolderTitle = "Choose a folder to review";
    static constexpr std::string_view sourceFolderPrompt = "Review folder";

    // The recipe actions' texts.
    static constexpr std::string_view recipeSaved = "Recipe saved on this computer.";
    static constexpr std::string_view recipeSaveFailure
        = "Check the recipe name, settings and step compatibility before saving.";
    static constexpr std::string_view recipeChangesNotice = "Could not save recipe changes.";

    // The most thumbnails one preview refresh builds, and the most files a folder scan offers.
    static constexpr std::size_t maximumThumbnails = 24;
    static constexpr std::int64_t sourceFolderLimit = 300;

    explicit AppModel(const AppServices& services, QObject* parent = nullptr);
    ~AppModel() override;

    // Storage locations, fixed at creation.
    const std::filesystem::path& storageFolder() const noexcept { return m_storageFolder; }
    const Quillet::JobJournal& journal() const noexcept { return m_journal; }
    const Quillet::RecipeStore& recipeStore() const noexcept { return m_recipeStore; }
    const Quillet::ActivityStore& activityStore() const noexcept { return m_store; }
    const std::filesystem::path& jobWorkspace() const noexcept { return m_jobWorkspace; }

    UpdateController& updates() const noexcept { return *m_updates; }
    // The settings the views read (language, appearance, model suggestions).
    UserDefaults& defaults() const noexcept { return m_defaults; }

    // False once the journal or the recipes could not be loaded at start-up; stays false for this process.
    bool durableStorageReady() const noexcept { return m_durableStorageReady; }
    // Whether the journal, respectively the recipe store, may be written: only after its file was read,
    // so a file the user could still recover is never overwritten with an empty list.
    bool mayWriteJournal() const noexcept { return m_journalLoaded; }
    bool mayWriteRecipes() const noexcept { return m_recipesLoaded; }

    // Store notices for the actions that write stores. A failure notice always shows; a success
    // message never replaces a failure notice (it is dropped then).
    void reportStorageFailure(const QString& notice);
    void reportStorageSuccess(const QString& message);

    // Published state.
    bool showSupport() const noexcept { return m_showSupport; }
    void setShowSupport(bool value);
    QUuid searchFocusToken() const noexcept { return m_searchFocusToken; }
    AppSection section() const noexcept { return m_section; }
    // Every assignment also drops the discovery answer and stops showing a request as being interpreted.
    QString query() const { return m_query; }
    void setQuery(const QString& value);
    const std::optional<Quillet::DiscoveryResult>& discovery() const noexcept { return m_discovery; }
    bool resolvingIntent() const noexcept { return m_resolvingIntent; }
    std::optional<Quillet::WorkflowCategory> category() const noexcept { return m_category; }
    void setCategory(std::optional<Quillet::WorkflowCategory> value);
    const std::optional<Quillet::WorkflowDefinition>& workflow() const noexcept { return m_workflow; }
    const std::vector<std::filesystem::path>& inputs() const noexcept { return m_inputs; }
    const std::optional<std::filesystem::path>& destination() const noexcept { return m_destination; }

    // The PDF and image previews of the workspace (previewContentChanged).
    const std::vector<Quillet::PDFPreviewPage>& pdfPages() const noexcept { return m_pdfPages; }
    const std::vector<std::int64_t>& pageOrder() const noexcept { return m_pageOrder; }
    const std::set<std::int64_t>& selectedPages() const noexcept { return m_selectedPages; }
    void setSelectedPages(std::set<std::int64_t> value);
    const std::vector<Quillet::PDFFormField>& formFields() const noexcept { return m_formFields; }
    const std::map<std::string, std::string>& formValues() const noexcept { return m_formValues; }
    void setFormValues(std::map<std::string, std::string> value);
    const std::map<std::filesystem::path, QByteArray>& imagePreviews() const noexcept { return m_imagePreviews; }

    // previewStateChanged.
    bool previewLoading() const noexcept { return m_previewLoading; }
    const std::optional<QString>& previewError() const noexcept { return m_previewError; }

    // Option properties (optionsChanged).
    qint64 longestEdge() const noexcept { return m_longestEdge; }
    void setLongestEdge(qint64 value);
    qint64 pagesPerFile() const noexcept { return m_pagesPerFile; }
    void setPagesPerFile(qint64 value);
    qint64 rotation() const noexcept { return m_rotation; }
    void setRotation(qint64 value);
    qint64 dpi() const noexcept { return m_dpi; }
    void setDpi(qint64 value);
    qint64 cropPercent() const noexcept { return m_cropPercent; }
    void setCropPercent(qint64 value);
    qint64 startNumber() const noexcept { return m_startNumber; }
    void setStartNumber(qint64 value);
    QString watermark() const { return m_watermark; }
    void setWatermark(const QString& value);
    // Never written to any store.
    QString password() const { return m_password; }
    void setPassword(const QString& value);
    Quillet::ImageFormat imageFormat() const noexcept { return m_imageFormat; }
    void setImageFormat(Quillet::ImageFormat value);
    double quality() const noexcept { return m_quality; }
    void setQuality(double value);
    Quillet::ImageTransform imageTransform() const noexcept { return m_imageTransform; }
    void setImageTransform(Quillet::ImageTransform value);
    Quillet::VideoQuality videoQuality() const noexcept { return m_videoQuality; }
    void setVideoQuality(Quillet::VideoQuality value);
    qint64 videoHeight() const noexcept { return m_videoHeight; }
    void setVideoHeight(qint64 value);
    double trimStart() const noexcept { return m_trimStart; }
    void setTrimStart(double value);
    double trimEnd() const noexcept { return m_trimEnd; }
    void setTrimEnd(double value);
    Quillet::AudioFormat audioFormat() const noexcept { return m_audioFormat; }
    void setAudioFormat(Quillet::AudioFormat value);
    qint64 frameCount() const noexcept { return m_frameCount; }
    void setFrameCount(qint64 value);
    double decibels() const noexcept { return m_decibels; }
    void setDecibels(double value);
    // Every assignment of these two re-plans (refreshFilePlan).
    const Quillet::RenameOptions& renameSettings() const noexcept { return m_renameSettings; }
    void setRenameSettings(Quillet::RenameOptions value);
    Quillet::OrganizationRule organizationRule() const noexcept { return m_organizationRule; }
    void setOrganizationRule(Quillet::OrganizationRule value);
    bool qrReading() const noexcept { return m_qrReading; }
    void setQrReading(bool value);
    QString qrText() const { return m_qrText; }
    void setQrText(const QString& value);

    // filePlanChanged. The plan itself is written by refreshFilePlan only; the user confirms it.
    const std::vector<Quillet::FilePlanEntry>& filePlan() const noexcept { return m_filePlan; }
    bool planReviewed() const noexcept { return m_planReviewed; }
    void setPlanReviewed(bool value);

    const std::optional<Quillet::Recipe>& recipe() const noexcept { return m_recipe; }
    const std::vector<Quillet::Recipe>& savedRecipes() const noexcept { return m_savedRecipes; }

    // Queue state: driven by the job queue, read here. Newest job first.
    const std::vector<Quillet::StoredJob>& jobs() const noexcept { return m_jobs; }
    const std::optional<Quillet::UUID>& activeJobID() const noexcept { return m_activeJobID; }
    const std::optional<Quillet::UUID>& workspaceJobID() const noexcept { return m_workspaceJobID; }
    const Quillet::JobProgress& progress() const noexcept { return m_progress; }
    // The job shown in the workspace is queued or running.
    bool isRunning() const noexcept { return m_isRunning; }
    const std::optional<Quillet::JobResult>& result() const noexcept { return m_result; }
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }

    const std::vector<Quillet::ActivityRecord>& activity() const noexcept { return m_activity; }
    // Never set back to none by the model.
    const std::optional<QString>& storageNotice() const noexcept { return m_storageNotice; }

    bool showHelp() const noexcept { return m_showHelp; }
    void setShowHelp(bool value);
    const std::optional<Quillet::FeedbackTopic>& feedbackTopic() const noexcept { return m_feedbackTopic; }
    void setFeedbackTopic(std::optional<Quillet::FeedbackTopic> value);
    bool showSettings() const noexcept { return m_showSettings; }
    void setShowSettings(bool value);

    // Derived, computed on every read.
    bool hasActiveJobs() const noexcept;
    // Whether `clearActivity` would act: no job queued or running, and the journal was read at start-up.
    bool canClearActivity() const noexcept { return !hasActiveJobs() && m_journalLoaded; }
    Quillet::JobProgress workspaceProgress() const;
    bool modelSuggestionsEnabled() const;
    bool canRun() const;
    // The sentence of the option rule the selected task's settings break, in English, when the model knows
    // which one it is: the watermark text, the password, the pages to remove, the trim times or the rename
    // texts. None while they hold, for a password not typed yet, and for every other reason Run is unavailable
    // (the review card's general hint covers those). The task's option editor shows it beside that control.
    std::optional<std::string> optionRule() const;

    // The options of the selected task as the option properties stand (no range check). Throws
    // QuilletError unknownWorkflow without a task, invalidOptions when removing every page.
    Quillet::WorkflowOptions currentOptions() const;

    // The job queue. Jobs run one at a time on the model's pool, oldest queued first; every outcome,
    // progress value and failure reaches the model on its own thread and becomes state or a message.
    // None of these throws.
    //
    // Records the workspace as a new queued job at the front of `jobs` (only once the journal saved
    // it) and starts the queue; does nothing while `canRun` is false. A failure records nothing and
    // sets `errorMessage`.
    void run();
    // `id`, or the workspace's job, or the active job. The active job is asked to stop (its outcome
    // arrives later); a queued one is canceled at once; any other state is left alone.
    void cancel(std::optional<Quillet::UUID> id = std::nullopt);
    // Cancels every queued job, then asks the active one to stop.
    void cancelAll();
    // Re-queues the journal entry with `job`'s identifier in place, judged by the entry as it is now
    // (not by the caller's copy), when it may be retried. A partly succeeded job is not re-queued: its
    // task is selected afresh with only its failed inputs, and its entry stays as it is; the workspace
    // then shows (from the Activity section the model moves to Home, whose detail is the workspace).
    void retry(const Quillet::StoredJob& job);
    // Empties the activity list and the journal, unless a job is queued or running or the journal could
    // not be read at start-up (it is never replaced by an empty one then).
    void clearActivity();
    // Shows the job's result folder, or its destination while it has none, in the file manager; a folder
    // that moved or cannot be reached, or a desktop where nothing could show it, sets `storageNotice`.
    void reveal(const Quillet::StoredJob& job);
    // Shows the record's result folder, with the same notices.
    void reveal(const Quillet::ActivityRecord& record);
    // The workspace's result: every one of its outputs at once, selected, or one of them (any other path is
    // ignored). A file that is no longer there, or a desktop where nothing could show it, sets
    // `errorMessage`, which the workspace shows.
    void revealOutputs();
    void revealOutput(const std::filesystem::path& file);

    // The workspace selection. Interface thread; none of these throws: failures become messages.
    //
    // Replaces the whole selection with `task`: inputs, destination, result, recipe and every option
    // back to its default. Leaves section, query, discovery and category alone.
    void select(const Quillet::WorkflowDefinition& task);
    // Leaves the workspace for `section`, also for the section already shown.
    void navigate(AppSection section);
    // Goes Home and asks the search field for the keyboard focus (a new `searchFocusToken`).
    void focusSearch();
    // Open panels for the selected task's inputs, a folder whose files to add, and the destination.
    void chooseFiles();
    void chooseSourceFolder();
    void chooseDestination();
    // Offered items, in order (panels, folder scans, drops); refused ones set `errorMessage`.
    void addFiles(const QList<QUrl>& items);
    void removeInput(qint64 index);
    // Swaps the input at `index` with the one `offset` places away; nothing when either is outside.
    void moveInput(qint64 index, qint64 offset);
    // Swaps `page` in `pageOrder` with the page `offset` places away.
    void movePage(std::int64_t page, std::int64_t offset);
    // The page picker's tap on one page: adds it to `selectedPages` or takes it out, and clears the shown result;
    // nothing while the workspace's job runs.
    void togglePage(std::int64_t page);

    // Discovery and recipes.
    //
    // Asks the resolver what `query` means; the answer becomes `discovery` unless the query changed
    // or another interpretation started meanwhile.
    void interpretQuery();
    // Stops the running interpretation, whose answer is then never published, and ends the busy state.
    void cancelInterpretation();
    // The status line of the suggestions switch, in English.
    std::string_view modelStatus() const;
    static std::string_view modelStatus(bool suggestionsEnabled, bool modelAvailable);
    // Selects a suggested task, taking over a longest edge the answer proposed for resizing images.
    void selectSuggestion(const Quillet::WorkflowDefinition& task);
    // Opens `recipe` in the workspace in the Recipes section.
    void selectRecipe(const Quillet::Recipe& recipe);
    // Stores the recipe being prepared with the workspace's options; refused (`errorMessage`) while the
    // stored recipes could not be read. Deleting writes nothing then either.
    void saveRecipe();
    void deleteRecipe(const Quillet::UUID& id);

    // Editing the open recipe, and what the editor and a refused save say about it.
    //
    // Replaces the edited recipe by `value`, also by one that does not validate (the editor shows what is
    // wrong); nothing while no recipe is open, for another recipe's identifier, or while the workspace's job runs.
    void editRecipe(Quillet::Recipe value);
    // Why `recipe` does not validate, in English: its name, a step's name prefix, or else its steps; nothing
    // when it validates.
    static std::optional<std::string_view> recipeProblem(const Quillet::Recipe& recipe);
    static constexpr std::string_view recipeBlankName = "Give this recipe a name.";
    static constexpr std::string_view recipeLongName = "A recipe name can be at most 100 bytes long.";
    static constexpr std::string_view recipeInvalidPrefix
        = "A name prefix can be at most 60 bytes long and cannot contain \"/\", \":\", \"\\\" or control characters.";
    static constexpr std::string_view recipeStepsProblem
        = "These steps do not connect. Check the output type of each step.";
    // The store keeps 100 recipes: a new one beyond them is refused instead of being left out of the file.
    static constexpr std::string_view recipeLimitReached
        = "You already have 100 saved recipes. Remove one before saving another.";

    // Empties and unconfirms the plan; for the rename and organise tasks with inputs, computes a new one
    // in the background, cancelling the running preview or plan computation.
    void refreshFilePlan();
    // Closes the help and settings sheets and opens the feedback sheet on `topic`.
    void contact(Quillet::FeedbackTopic topic);
    // What the build fixes: the version, the support address and the feedback service (empty when not set).
    const BuildSettings& buildSettings() const noexcept { return m_buildSettings; }
    // Asks for one PNG or JPEG file under the panel title `title` (English); `chosen` gets its path on the
    // model's thread while access to it is held, and access stops when it returns. Nothing happens
    // without panels, when the panel is cancelled, or once the model is gone.
    void chooseImageFile(std::string_view title, std::function<void(const std::filesystem::path& file)> chosen);
    // Asks where to save a JSON file, offering `suggestedName` under the panel title `title` (English);
    // `chosen` gets the local path the user confirmed, or nothing when the panel is cancelled or there are
    // no panels. Not called once the model is gone.
    void chooseJSONSaveLocation(std::string_view title,
        const QString& suggestedName,
        std::function<void(std::optional<std::filesystem::path> file)> chosen);
    // Sends `message` to the build's feedback service on the model's pool; `done` gets the outcome later on
    // the model's thread, unless `receiver` is gone by then. The model going away stops the exchange and
    // applies nothing.
    void submitFeedback(Quillet::FeedbackMessage message,
        QObject* receiver,
        std::function<void(Quillet::FeedbackOutcome)> done);
    // Opens the uninstaller that ships inside the bundle, unless a job is queued or running; a failure
    // sets `errorMessage`.
    void openUninstaller();
    // The uninstaller's failure sentence, with the build's support address when it has one.
    QString uninstallerFailureMessage() const;

signals:
    // Before every assignment to a published property.
    void willChange();

    void showSupportChanged();
    void searchFocusTokenChanged();
    void sectionChanged();
    void queryChanged();
    void discoveryChanged();
    void resolvingIntentChanged();
    void categoryChanged();
    void workflowChanged();
    void inputsChanged();
    void destinationChanged();
    void previewContentChanged();
    void previewStateChanged();
    void optionsChanged();
    void filePlanChanged();
    void recipeChanged();
    void savedRecipesChanged();
    void jobsChanged();
    void activeJobIDChanged();
    void progressChanged();
    void isRunningChanged();
    void resultChanged();
    void errorMessageChanged();
    void activityChanged();
    void storageNoticeChanged();
    // The uninstaller could not be started; `message` (English) is also the new `errorMessage`.
    void uninstallerFailed(const QString& message);
    void showHelpChanged();
    void feedbackTopicChanged();
    void showSettingsChanged();

private:
    friend class QuilletTest::AppModelTestAccess;

    // State the model's actions and background results write; tests reach it through AppModelTestAccess.
    void setSearchFocusToken(QUuid value);
    void setSection(AppSection value);
    void setDiscovery(std::optional<Quillet::DiscoveryResult> value);
    void setResolvingIntent(bool value);
    void setWorkflow(std::optional<Quillet::WorkflowDefinition> value);
    void setInputs(std::vector<std::filesystem::path> value);
    void setDestination(std::optional<std::filesystem::path> value);
    void setPdfPages(std::vector<Quillet::PDFPreviewPage> value);
    void setPageOrder(std::vector<std::int64_t> value);
    void setFormFields(std::vector<Quillet::PDFFormField> value);
    void setImagePreviews(std::map<std::filesystem::path, QByteArray> value);
    void setPreviewLoading(bool value);
    void setPreviewError(std::optional<QString> value);
    void setRecipe(std::optional<Quillet::Recipe> value);
    void setSavedRecipes(std::vector<Quillet::Recipe> value);
    void setJobs(std::vector<Quillet::StoredJob> value);
    void setActiveJobID(std::optional<Quillet::UUID> value);
    void setWorkspaceJobID(std::optional<Quillet::UUID> value);
    void setProgress(Quillet::JobProgress value);
    void setIsRunning(bool value);
    void setResult(std::optional<Quillet::JobResult> value);
    void setErrorMessage(std::optional<QString> value);
    void setActivity(std::vector<Quillet::ActivityRecord> value);

    template <typename T, typename U> void assign(T& member, U&& value, void (AppModel::*changed)());

    void start();
    void setStorageNotice(const QString& notice, bool failure);
    void setFilePlan(std::vector<Quillet::FilePlanEntry> value);
    void applyFilePlan(QUuid token, std::vector<Quillet::FilePlanEntry> plan);
    void applyFilePlanFailure(QUuid token, QString message);

    // How a worker ended when it returned no result.
    struct JobFailure
    {
        bool canceled = false;
        QString message;
    };
    using JobOutcome = std::variant<Quillet::JobResult, JobFailure>;

    static std::string failureSentence(const Quillet::QuilletError& error, const Quillet::JobRequest& request);
    Quillet::StoredJob* liveJob(const Quillet::UUID& id);
    void startNext();
    void failStart(const Quillet::UUID& id);
    void applyProgress(const Quillet::UUID& id, Quillet::JobProgress value);
    void complete(const Quillet::UUID& id, JobOutcome outcome);
    void saveJobs();
    void persist();
    void stopJobAccess();

    // The selection's previews and access.
    void resetPreview();
    void refreshPreview();
    void
    startThumbnail(QUuid token, std::stop_token stop, std::vector<std::filesystem::path> inputs, std::size_t index);
    void applyDocumentPreview(QUuid token, Quillet::WorkflowID task, Quillet::DocumentPreview preview);
    void applyThumbnail(QUuid token,
        std::stop_token stop,
        std::vector<std::filesystem::path> inputs,
        std::size_t index,
        QByteArray png);
    void applyPreviewFailure(QUuid token, QString message);
    // The thumbnails' own steps: a failed one is reported and the next one is still made. `completeThumbnails`
    // restarts them for the first inputs that have none, keeping those already made and dropping the others.
    void applyThumbnailFailure(QUuid token,
        std::stop_token stop,
        std::vector<std::filesystem::path> inputs,
        std::size_t index,
        QString message);
    void
    continueThumbnails(QUuid token, std::stop_token stop, std::vector<std::filesystem::path> inputs, std::size_t next);
    void completeThumbnails();
    void endPreviewWork();
    void applyScan(QUuid selection, std::vector<std::filesystem::path> files);
    void applyScanFailure(QString message);
    // Runs `work()` on the model's pool. Its value goes to `apply`, a failure to `fail` with the failure message
    // (the library error's own sentence, else `fallback`); both run later on the model's thread, and only while
    // `current()` holds there, so the answer of superseded work is dropped. A cancelled work reports nothing.
    // Nothing is applied once the model is gone (the destructor waits for the pool). Defined in
    // AppModelBackground.h.
    template <typename Work, typename Apply, typename Fail>
    void runInBackground(std::function<bool()> current, std::string_view fallback, Work work, Apply apply, Fail fail);
    // Called while an exception is handled: what to tell the user about it, the library error's own description
    // or else `fallback`.
    static QString failureMessage(std::string_view fallback);
    // Hands existing `items` to the revealer; `failed` gets the notice to show, now or once the desktop
    // answered that nothing could show them (naming `folder`).
    void showItems(std::vector<std::filesystem::path> items,
        const std::filesystem::path& folder,
        std::function<void(AppModel& model, const QString& notice)> failed);
    // Asks for one local folder; `chosen` gets it once the panel answers, if the model still exists then.
    void chooseFolder(std::string_view title,
        std::string_view prompt,
        bool canCreateDirectories,
        std::function<void(AppModel& model, const std::filesystem::path& folder)> chosen);
    void keepAccess(const std::filesystem::path& item);
    void releaseAccess(const std::filesystem::path& item);
    void releaseScopes();
    void resetOptions();

    // Created first, before every other member.
    UpdateController* m_updates;

    bool m_showSupport = false;
    QUuid m_searchFocusToken = QUuid::createUuid();
    AppSection m_section = AppSection::home;
    QString m_query;
    std::optional<Quillet::DiscoveryResult> m_discovery;
    bool m_resolvingIntent = false;
    std::optional<std::stop_source> m_suggestionTask;
    std::optional<Quillet::WorkflowCategory> m_category;
    std::optional<Quillet::WorkflowDefinition> m_workflow;
    std::vector<std::filesystem::path> m_inputs;
    std::optional<std::filesystem::path> m_destination;
    qint64 m_longestEdge = 1600;
    std::vector<Quillet::PDFPreviewPage> m_pdfPages;
    std::vector<std::int64_t> m_pageOrder;
    std::set<std::int64_t> m_selectedPages;
    std::vector<Quillet::PDFFormField> m_formFields;
    std::map<std::string, std::string> m_formValues;
    std::map<std::filesystem::path, QByteArray> m_imagePreviews;
    bool m_previewLoading = false;
    std::optional<QString> m_previewError;
    qint64 m_pagesPerFile = 1;
    qint64 m_rotation = 90;
    qint64 m_dpi = 144;
    qint64 m_cropPercent = 10;
    qint64 m_startNumber = 1;
    QString m_watermark = QStringLiteral("DRAFT");
    QString m_password;
    Quillet::ImageFormat m_imageFormat = Quillet::ImageFormat::png;
    double m_quality = 0.8;
    Quillet::ImageTransform m_imageTransform = Quillet::ImageTransform::clockwise;
    Quillet::VideoQuality m_videoQuality = Quillet::VideoQuality::balanced;
    qint64 m_videoHeight = 720;
    double m_trimStart = 0;
    double m_trimEnd = 2.0;
    Quillet::AudioFormat m_audioFormat = Quillet::AudioFormat::m4a;
    qint64 m_frameCount = 3;
    double m_decibels = -6.0;
    Quillet::RenameOptions m_renameSettings{"", "", "", "", true, false, Quillet::NameCase::unchanged};
    Quillet::OrganizationRule m_organizationRule = Quillet::OrganizationRule::fileType;
    bool m_qrReading = false;
    QString m_qrText = QStringLiteral("Hello from Quillet");
    std::vector<Quillet::FilePlanEntry> m_filePlan;
    bool m_planReviewed = false;
    std::optional<Quillet::Recipe> m_recipe;
    std::vector<Quillet::Recipe> m_savedRecipes;
    std::vector<Quillet::StoredJob> m_jobs;
    std::optional<Quillet::UUID> m_activeJobID;
    std::optional<Quillet::UUID> m_workspaceJobID;
    // Options of each job queued by this process, until its run ends; the only place a password lives.
    std::map<Quillet::UUID, Quillet::WorkflowOptions> m_transientOptions;
    // Stop source of the running job's worker; set exactly while `m_activeJobID` is.
    std::optional<std::stop_source> m_worker;
    JobRunner m_runJob;
    QUuid m_selectionGeneration = QUuid::createUuid();
    // Storage locations, fixed by start-up before anything is read.
    std::filesystem::path m_storageFolder;
    Quillet::JobJournal m_journal;
    Quillet::RecipeStore m_recipeStore;
    std::filesystem::path m_jobWorkspace;
    bool m_durableStorageReady = true;
    bool m_journalLoaded = false;
    bool m_recipesLoaded = false;
    // Stop source of the running preview or plan computation.
    std::optional<std::stop_source> m_previewTask;
    QUuid m_previewGeneration = QUuid::createUuid();
    Quillet::JobProgress m_progress{0, std::string(preparingMessage)};
    bool m_isRunning = false;
    std::optional<Quillet::JobResult> m_result;
    std::optional<QString> m_errorMessage;
    std::vector<Quillet::ActivityRecord> m_activity;
    std::optional<QString> m_storageNotice;
    bool m_storageNoticeIsFailure = false;
    bool m_showHelp = false;
    std::optional<Quillet::FeedbackTopic> m_feedbackTopic;
    bool m_showSettings = false;
    Quillet::ActivityStore m_store;

    UserDefaults& m_defaults;
    ProgramLauncher& m_launcher;
    BuildSettings m_buildSettings;
    Quillet::FeedbackTransport m_feedbackTransport;
    QString m_applicationBundle;
    QString m_supportEmail;
    FilePlanner m_planFiles;
    std::shared_ptr<FilePanels> m_panels;
    std::shared_ptr<AccessScopes> m_access;
    std::shared_ptr<FileRevealer> m_revealer;
    PreviewMaker m_previews;
    std::shared_ptr<Quillet::LanguageModelProvider> m_languageModel;
    decltype(AppServices::interpret) m_interpret;
    decltype(AppServices::sweepWorkspace) m_sweepWorkspace;
    // Items granted in the selection through a panel or a drop, without duplicates: the roots of a
    // job's references.
    std::vector<std::filesystem::path> m_grants;
    // Items whose access the selection started; each had exactly one successful start.
    std::vector<std::filesystem::path> m_scopes;
    // Roots whose access the running job started.
    std::vector<std::filesystem::path> m_activeScopes;
    // A preview or plan computation of the current token is still to report; `previewLoading` may
    // only be cleared for a folder scan while this is false.
    bool m_previewWorking = false;
    // Asked to stop when the model goes away; folder scans watch it.
    std::stop_source m_lifetime;
    // Last, so it is destroyed (and waited for) first.
    QThreadPool m_pool;
};
