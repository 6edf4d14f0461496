#pragma once

#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"

#include "Support/TemporaryDirectory.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace QuilletTest {

// One model over a private storage and settings folder whose jobs run on a latched runner, for the tests of
// the screens that show the job queue.
class ActivityFixture : public ::testing::Test, public QueueFolder
{
protected:
    std::unique_ptr<AppModel> model;

    void TearDown() override
    {
        latch.releaseAll();
        model.reset();
    }

    // `runner` none: the latched runner.
    AppModel& make(JobRunner runner = {})
    {
        model = std::make_unique<AppModel>(services(std::move(runner)));
        return *model;
    }

    // Records a checksum job of one new input named `name` and returns its identifier; the workspace then
    // moves on, so the next job can be queued.
    Quillet::UUID queue(const std::string& name)
    {
        const auto input = inputs / (name + ".txt");
        std::ofstream(input, std::ios::binary) << "contents of " << name;
        modelState(*model).setWorkflow(Quillet::WorkflowCatalog::definition(Quillet::WorkflowID::checksum));
        modelState(*model).setInputs({input});
        modelState(*model).setDestination(destination);
        EXPECT_TRUE(model->canRun()) << name;
        model->run();
        const Quillet::UUID id = model->jobs().front().id;
        modelState(*model).setWorkspaceJobID(std::nullopt);
        modelState(*model).setIsRunning(false);
        return id;
    }

    // A checksum entry in `state`; without options it can never be retried.
    static Quillet::StoredJob entry(Quillet::JobState state, bool withOptions = true)
    {
        Quillet::StoredJob job;
        job.id = Quillet::UUID::random();
        job.workflowID = Quillet::WorkflowID::checksum;
        if (withOptions)
            job.options = Quillet::WorkflowOptions{Quillet::WorkflowOptions::Checksum{}};
        job.createdAt = std::chrono::system_clock::now();
        job.state = state;
        job.summary = "Saved and verified";
        return job;
    }

    const Quillet::StoredJob& job(const Quillet::UUID& id) const
    {
        const auto& jobs = model->jobs();
        const auto found = std::find_if(jobs.begin(), jobs.end(), [&](const auto& entry) { return entry.id == id; });
        EXPECT_NE(found, jobs.end());
        return *found;
    }

    bool startsReach(std::size_t count)
    {
        return QTest::qWaitFor([&] { return latch.started().size() >= count; }, patience);
    }

    bool settlesTo(const Quillet::UUID& id, Quillet::JobState state)
    {
        return QTest::qWaitFor([&] { return job(id).state == state && model->activeJobID() != id; }, patience);
    }
};

} // namespace QuilletTest
