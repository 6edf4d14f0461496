// Placeholder bodies so the views can be built against the model's actions while the actions are
// written; every one of them is replaced before this lands.
#include "AppModel.h"

using namespace Quillet;

void AppModel::reveal(const StoredJob&) {}
void AppModel::reveal(const ActivityRecord&) {}
void AppModel::select(const WorkflowDefinition& task)
{
    setWorkflow(task);
}
void AppModel::navigate(AppSection section)
{
    setSection(section);
    setWorkflow(std::nullopt);
}
void AppModel::chooseFiles() {}
void AppModel::chooseSourceFolder() {}
void AppModel::chooseDestination() {}
void AppModel::addFiles(const QList<QUrl>&) {}
void AppModel::removeInput(qint64) {}
void AppModel::moveInput(qint64, qint64) {}
void AppModel::movePage(std::int64_t, std::int64_t) {}
void AppModel::interpretQuery() {}
void AppModel::selectSuggestion(const WorkflowDefinition& task)
{
    select(task);
}
void AppModel::selectRecipe(const Recipe&) {}
void AppModel::saveRecipe() {}
void AppModel::deleteRecipe(const UUID&) {}
