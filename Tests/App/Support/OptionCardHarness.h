#pragma once

#include "App/Support/AppModelFakes.h"
#include "App/Support/WidgetLookup.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"

#include "Catalog/Catalog.h"

#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QuilletTest {

// A model with its task selected the way the window selects it (options at their defaults), runs that
// wait for the test, and a real or steered file planner.
struct OptionCardHarness : ModelFolder
{
    // Long enough for any healthy plan or run start; only keeps a broken model from hanging the suite.
    static constexpr int patience = 30'000;

    LatchedRunner latch;
    SteeredPlanner steered;
    std::filesystem::path files = root.path() / "files";
    std::filesystem::path results = root.path() / "Results";
    std::unique_ptr<AppModel> model;

    explicit OptionCardHarness(Quillet::WorkflowID task, bool steeredPlans = false)
    {
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(results);
        AppServices services = basicServices();
        services.planFiles = steeredPlans ? steered.planner() : standardFilePlanner();
        services.runJob = latch.runner();
        model = std::make_unique<AppModel>(services);
        model->select(Quillet::WorkflowCatalog::definition(task));
    }

    ~OptionCardHarness()
    {
        latch.releaseAll();
        steered.releaseFirst();
        model.reset();
    }

    const Quillet::WorkflowDefinition& task() const { return *model->workflow(); }

    std::filesystem::path file(const std::string& name, const std::string& content = "contents")
    {
        auto path = files / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Adds the files through the model's own action, as the panel or a drop would.
    void add(const std::vector<std::filesystem::path>& paths) { model->addFiles(urlsOf(paths)); }

    // Whether `condition` came true in time.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, patience); }

    bool planSettled() const
    {
        return waitFor([this] { return !model->previewLoading(); });
    }

    void speakSpanish() { defaults.setString(UserDefaults::languageKey, QStringLiteral("es")); }
};

// The rows of the plan review that show, in list order.
inline std::vector<std::pair<QString, QString>> planRows(const QWidget& view)
{
    std::vector<std::pair<QString, QString>> rows;
    auto* list = child<QScrollArea>(view, "plan.list");
    if (!list)
        return rows;
    const auto widgets = list->widget()->findChildren<QWidget*>(QStringLiteral("plan.row"));
    for (const auto* row : widgets)
        if (!row->isHidden())
            rows.emplace_back(labelText(*row, "plan.original"), labelText(*row, "plan.output"));
    return rows;
}

} // namespace QuilletTest
