#pragma once

#include "Common/BuildSettings.h"
#include "Model/AccessScopes.h"
#include "Model/FilePlanner.h"
#include "Model/JobRunner.h"
#include "Model/PreviewMaker.h"
#include "Model/UpdateController.h"

#include "Discovery/IntentResolver.h"
#include "Discovery/OnDeviceIntentProvider.h"
#include "Runs/DurableExecutor.h"
#include "Support/FeedbackSubmission.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

class FilePanels;
class FileRevealer;
class ProgramLauncher;
class StorageLocation;
class UserDefaults;

// The platform services the application model uses, passed in so every rule runs headless. The
// referenced objects are not owned and must outlive the model.
struct AppServices
{
    const StorageLocation& storage;
    UserDefaults& defaults;
    BuildSettings buildSettings;
    // Handed to the update controller; the program passes SoftwareUpdater::factory, and empty means no
    // update component (the controller then stays unconfigured).
    UpdateController::UpdaterFactory makeUpdater;
    ProgramLauncher& launcher;
    // The program's own bundle folder ("…/Quillet.app"), which holds "Contents/Helpers/Quillet Setup.app".
    QString applicationBundle;
    FilePlanner planFiles = standardFilePlanner();
    // Runs each queued job on the model's worker thread.
    JobRunner runJob = durableJobRunner();
    // Open panels; none means no panel is ever shown (choosing does nothing).
    std::shared_ptr<FilePanels> panels = {};
    // Access to granted items; Linux starts every access.
    std::shared_ptr<AccessScopes> access = std::make_shared<AccessScopes>();
    // Shows result folders; none means nothing is shown.
    std::shared_ptr<FileRevealer> revealer = {};
    // Builds the page and image previews of the workspace.
    PreviewMaker previews = standardPreviewMaker();
    // The on-device model that discovery may ask while model suggestions are on; none means the
    // catalog alone answers.
    std::shared_ptr<Quillet::LanguageModelProvider> languageModel = std::make_shared<Quillet::OnDeviceIntentProvider>();
    // Interprets a request on the model's pool (the hybrid resolver).
    std::function<Quillet::DiscoveryResult(std::string_view query,
        std::string_view locale,
        Quillet::LanguageModelProvider* provider,
        std::stop_token stop)>
        interpret
        = [](std::string_view query,
              std::string_view locale,
              Quillet::LanguageModelProvider* provider,
              std::stop_token stop) { return Quillet::IntentResolver::hybrid(query, locale, provider, stop); };
    // Removes the job folders an earlier process left in the job workspace, at start-up.
    std::function<void(const std::filesystem::path& workspace)> sweepWorkspace
        = [](const std::filesystem::path& workspace) { Quillet::DurableExecutor::sweepWorkspace(workspace); };
    // How feedback travels to the build's feedback service; tests trust their own server here.
    Quillet::FeedbackTransport feedbackTransport = {};
};
