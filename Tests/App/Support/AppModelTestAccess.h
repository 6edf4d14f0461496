#pragma once

#include "Model/AppModel.h"

#include <QCoreApplication>

#include <utility>

namespace QuilletTest {

// The model's private state for tests: the setters its actions and background results use, so a test can
// stand the model in any state without replaying the actions that lead there, and a deterministic drain of
// its background work.
class AppModelTestAccess
{
public:
    explicit AppModelTestAccess(AppModel& model) : m_model(model) { }

    void setSearchFocusToken(QUuid value) { m_model.setSearchFocusToken(value); }
    void setSection(AppSection value) { m_model.setSection(value); }
    void setDiscovery(std::optional<Quillet::DiscoveryResult> value) { m_model.setDiscovery(std::move(value)); }
    void setResolvingIntent(bool value) { m_model.setResolvingIntent(value); }
    void setWorkflow(std::optional<Quillet::WorkflowDefinition> value) { m_model.setWorkflow(std::move(value)); }
    void setInputs(std::vector<std::filesystem::path> value) { m_model.setInputs(std::move(value)); }
    void setDestination(std::optional<std::filesystem::path> value) { m_model.setDestination(std::move(value)); }
    void setPdfPages(std::vector<Quillet::PDFPreviewPage> value) { m_model.setPdfPages(std::move(value)); }
    void setPageOrder(std::vector<std::int64_t> value) { m_model.setPageOrder(std::move(value)); }
    void setFormFields(std::vector<Quillet::PDFFormField> value) { m_model.setFormFields(std::move(value)); }
    void setImagePreviews(std::map<std::filesystem::path, QByteArray> value)
    {
        m_model.setImagePreviews(std::move(value));
    }
    void setPreviewLoading(bool value) { m_model.setPreviewLoading(value); }
    void setPreviewError(std::optional<QString> value) { m_model.setPreviewError(std::move(value)); }
    void setRecipe(std::optional<Quillet::Recipe> value) { m_model.setRecipe(std::move(value)); }
    void setSavedRecipes(std::vector<Quillet::Recipe> value) { m_model.setSavedRecipes(std::move(value)); }
    void setJobs(std::vector<Quillet::StoredJob> value) { m_model.setJobs(std::move(value)); }
    void setActiveJobID(std::optional<Quillet::UUID> value) { m_model.setActiveJobID(std::move(value)); }
    void setWorkspaceJobID(std::optional<Quillet::UUID> value) { m_model.setWorkspaceJobID(std::move(value)); }
    void setProgress(Quillet::JobProgress value) { m_model.setProgress(std::move(value)); }
    void setIsRunning(bool value) { m_model.setIsRunning(value); }
    void setResult(std::optional<Quillet::JobResult> value) { m_model.setResult(std::move(value)); }
    void setErrorMessage(std::optional<QString> value) { m_model.setErrorMessage(std::move(value)); }
    void setActivity(std::vector<Quillet::ActivityRecord> value) { m_model.setActivity(std::move(value)); }

    // Waits until the model's pool is idle and every result it posted has been applied, also the work those
    // results started in turn. False when the pool is still busy after `milliseconds` (a fake still holds
    // its work).
    bool drain(int milliseconds = 30'000)
    {
        do {
            if (!m_model.m_pool.waitForDone(milliseconds))
                return false;
            QCoreApplication::sendPostedEvents();
        } while (!m_model.m_pool.waitForDone(0));
        return true;
    }

private:
    AppModel& m_model;
};

// As `AppModelTestAccess(model)`, shorter at the call.
inline AppModelTestAccess modelState(AppModel& model)
{
    return AppModelTestAccess(model);
}

} // namespace QuilletTest
