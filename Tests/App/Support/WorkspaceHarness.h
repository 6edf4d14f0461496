#pragma once

#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WidgetLookup.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"
#include "Model/FileRevealer.h"

#include "Catalog/Catalog.h"
#include "Support/TemporaryDirectory.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using QuilletTest::modelState;
using QuilletTest::RecordingRevealer;

// A model over a private storage and settings folder for the workspace's view tests, with its task
// selected the way the main window's selection leaves it.
struct WorkspaceHarness : QuilletTest::ModelFolder
{
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::unique_ptr<AppModel> model;

    explicit WorkspaceHarness(Quillet::WorkflowID task = Quillet::WorkflowID::mergePDF)
    {
        model = makeModel();
        modelState(*model).setWorkflow(Quillet::WorkflowCatalog::definition(task));
    }

    // A model over the harness's storage and settings; a second one (after the first is gone) reads what the
    // first one stored, as after a restart.
    std::unique_ptr<AppModel> makeModel()
    {
        return std::make_unique<AppModel>(AppServices{.storage = location,
            .defaults = defaults,
            .buildSettings = settings,
            .makeUpdater = {},
            .launcher = launcher,
            .applicationBundle = QStringLiteral("/opt/Quillet.app"),
            .planFiles = standardFilePlanner(),
            .runJob = durableJobRunner(),
            .panels = {},
            .access = std::make_shared<AccessScopes>(),
            .revealer = revealer});
    }

    const Quillet::WorkflowDefinition& task() const { return *model->workflow(); }

    // Paths under the temporary folder; nothing is created.
    std::vector<std::filesystem::path> paths(std::size_t count, const std::string& extension = "pdf") const
    {
        std::vector<std::filesystem::path> result;
        for (std::size_t index = 0; index < count; ++index)
            result.push_back(root.path() / ("file-" + std::to_string(index + 1) + "." + extension));
        return result;
    }

    std::filesystem::path folder() const { return root.path() / "Results"; }
};

using QuilletTest::child;
using QuilletTest::labelText;

// Visible as far as its own and its ancestors' flags go, up to `top`, without needing a shown window.
inline bool shownIn(const QWidget* widget, const QWidget& top)
{
    for (const QWidget* current = widget; current && current != &top; current = current->parentWidget())
        if (current->isHidden())
            return false;
    return widget != nullptr;
}
