#pragma once

#include "App/Support/AppModelTestAccess.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"
#include "Model/AppServices.h"

#include "Catalog/Catalog.h"
#include "Stores/StoredJob.h"
#include "Support/TemporaryDirectory.h"

#include "App/Support/AppModelFakes.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace QuilletTest {

// The outside of one application model over a private folder: storage, settings, a launcher and a job runner
// the test ends. Whatever is built from `services()` must be destroyed before the harness.
struct ShellHarness : QueueFolder
{
    // Records a checksum job of one new input through the model and returns its identifier; the first one
    // starts running and waits for the test, later ones wait in the queue. Unless the workspace keeps showing
    // it, the workspace then moves on so the next job can be queued.
    static Quillet::UUID
    queue(AppModel& model, const std::filesystem::path& folder, const std::string& name, bool keepShowing = false)
    {
        const auto input = folder / (name + ".txt");
        std::ofstream(input, std::ios::binary) << "contents of " << name;
        prepareRun(model, input, folder.parent_path() / "out");
        EXPECT_TRUE(model.canRun()) << name;
        model.run();
        const Quillet::UUID id = model.jobs().front().id;
        if (!keepShowing) {
            modelState(model).setWorkspaceJobID(std::nullopt);
            modelState(model).setIsRunning(false);
        }
        return id;
    }

    // The checksum task with one input and a destination: everything Run needs.
    static void prepareRun(AppModel& model, const std::filesystem::path& input, const std::filesystem::path& out)
    {
        modelState(model).setWorkflow(Quillet::WorkflowCatalog::definition(Quillet::WorkflowID::checksum));
        modelState(model).setInputs({input});
        modelState(model).setDestination(out);
    }

    static Quillet::StoredJob jobIn(Quillet::JobState state)
    {
        Quillet::StoredJob job;
        job.id = Quillet::UUID::random();
        job.state = state;
        job.summary = "Summary";
        return job;
    }

    static Quillet::JobState stateOf(const AppModel& model, const Quillet::UUID& id)
    {
        for (const auto& job : model.jobs())
            if (job.id == id)
                return job.state;
        ADD_FAILURE() << "no such job";
        return Quillet::JobState::failed;
    }
};

} // namespace QuilletTest
