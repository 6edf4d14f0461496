// Interpreting the search request, opening a suggested task, and the saved recipes.
#include "Common/TextConversion.h"
#include "Model/AppModel.h"
#include "Model/AppModelBackground.h"

#include "Discovery/OnDeviceIntentProvider.h"

#include "Common/InterfaceText.h"

#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Discovery/IntentResolver.h"
#include "Discovery/LanguageModelProvider.h"

#include <QMetaObject>

#include <algorithm>
#include <string>
#include <utility>

using namespace Quillet;

// Runs the interpretation on the pool and takes its answer back on the model's thread. An answer
// counts only if its own token is unstopped and the query still equals the text it was started
// with.
void AppModel::interpretQuery()
{
    // The query text alone can't tell two runs of the same text apart; stopping the earlier one
    // makes its answer stale.
    if (m_suggestionTask)
        m_suggestionTask->request_stop();
    const QString text = m_query;
    setResolvingIntent(true);

    std::stop_source stop;
    m_suggestionTask = stop;
    std::string locale(interfaceLanguage(m_defaults));
    // The captured shared pointer keeps the provider alive until the pool work ends, even if the
    // model drops its own. With suggestions off, the work gets a null provider.
    std::shared_ptr<LanguageModelProvider> provider = modelSuggestionsEnabled() ? m_languageModel : nullptr;
    // Whoever cancelled the interpretation or changed the request has reset `resolvingIntent` already.
    runInBackground([this, text, stop = stop.get_token()] { return !stop.stop_requested() && m_query == text; },
        interpretationFailure,
        [interpret = m_interpret, text, locale = std::move(locale), provider = std::move(provider),
            stop = stop.get_token()] { return interpret(text.toStdString(), locale, provider.get(), stop); },
        [this](DiscoveryResult answer) {
            setDiscovery(std::move(answer));
            setResolvingIntent(false);
        },
        [this](QString message) {
            setResolvingIntent(false);
            reportStorageFailure(message);
        });
}

// An answer already queued is dropped once its token is stopped, and its callbacks never run, so
// the flag has to be cleared here.
void AppModel::cancelInterpretation()
{
    if (m_suggestionTask)
        m_suggestionTask->request_stop();
    setResolvingIntent(false);
}

std::string_view AppModel::modelStatus(bool suggestionsEnabled, bool modelAvailable)
{
    if (!suggestionsEnabled)
        return "Only catalog search is enabled. All file tasks remain available.";
    if (modelAvailable)
        return "On-device suggestions are ready. Search always works without a model.";
    return "The on-device model is unavailable for this language or computer. Local catalog search is ready.";
}

std::string_view AppModel::modelStatus() const
{
    const bool enabled = modelSuggestionsEnabled();
    // The short circuit means availability is not queried while suggestions are off.
    return modelStatus(enabled, enabled && OnDeviceIntentProvider::available(interfaceLanguage(m_defaults)));
}

void AppModel::selectSuggestion(const WorkflowDefinition& task)
{
    const DiscoveryResult answer = m_discovery ? *m_discovery : IntentResolver::local(m_query.toStdString());
    select(task);
    if (answer.candidates.empty() || answer.candidates.front() != task.id || task.id != WorkflowID::resizeImages)
        return;
    const auto edge = answer.options.find("longestEdge");
    if (edge != answer.options.end() && OptionBounds::longestEdge.contains(edge->second))
        setLongestEdge(edge->second);
}

// The first step alone decides which task opens, though the whole recipe is kept as the current
// one. An empty recipe changes nothing.
void AppModel::selectRecipe(const Recipe& recipe)
{
    if (recipe.steps.empty())
        return;
    const RecipeStep& first = recipe.steps.front();
    select(WorkflowCatalog::definition(first.workflowID));
    setRecipe(recipe);
    setSection(AppSection::recipes);
    if (const auto* resize = std::get_if<WorkflowOptions::ResizeImages>(&first.options.value))
        setLongestEdge(resize->longestEdge);
}

// Builds the full new list aside, writes it, and only then replaces the list in memory, so a
// failed write leaves `m_savedRecipes` as it was. The current options go into the copy's first
// step; `m_recipe` itself is not changed.
void AppModel::saveRecipe()
{
    if (!m_recipe)
        return;
    // Recipes that could not be read stay on disk as they are; saving would replace them.
    if (!m_recipesLoaded) {
        setErrorMessage(qText(recipeSaveFailure));
        return;
    }
    std::vector<Recipe> saved;
    try {
        Recipe copy = *m_recipe;
        if (copy.steps.empty())
            throw QuilletError(QuilletError::Code::incompatibleRecipe);
        copy.steps.front().options = currentOptions();
        // A name or prefix the user can put right is named; any other failure gets the general sentence.
        if (const auto problem = recipeProblem(copy)) {
            setErrorMessage(qText(*problem == recipeStepsProblem ? recipeSaveFailure : *problem));
            return;
        }
        // Leaving out the entry with the same identifier makes a second save a replacement, which
        // moves to the end. It also keeps the limit fair: with 100 stored including this one, 99
        // remain and the save goes ahead; with 100 others it is refused.
        for (const auto& recipe : m_savedRecipes)
            if (recipe.id != copy.id)
                saved.push_back(recipe);
        // The store writes its first 100 recipes only: a new one past them would be reported saved and lost.
        if (saved.size() >= RecipeStore::maximumRecipes) {
            setErrorMessage(qText(recipeLimitReached));
            return;
        }
        saved.push_back(std::move(copy));
        m_recipeStore.save(saved);
    } catch (...) {
        setErrorMessage(qText(recipeSaveFailure));
        return;
    }
    setSavedRecipes(std::move(saved));
    reportStorageSuccess(qText(recipeSaved));
}

// An edit for a recipe that is no longer the current one is dropped, as is one made during a run.
void AppModel::editRecipe(Recipe value)
{
    if (!m_recipe || m_recipe->id != value.id || m_isRunning)
        return;
    setRecipe(std::move(value));
}

// `validate` alone decides whether the recipe is valid; the checks after it only look for a reason
// to name. The first match wins, so an overlong name of nothing but spaces is reported as blank.
std::optional<std::string_view> AppModel::recipeProblem(const Recipe& recipe)
{
    try {
        recipe.validate();
        return std::nullopt;
    } catch (...) { }
    if (UnicodeText::trimmingWhitespaceAndNewlines(recipe.name).empty())
        return recipeBlankName;
    // The limit is in bytes, not characters: "é" in UTF-8 can count as two or more.
    if (recipe.name.size() > Recipe::maximumNameBytes)
        return recipeLongName;
    for (const auto& step : recipe.steps) {
        const auto* files = std::get_if<FileOptions>(&step.options.value);
        const auto* rename = files ? std::get_if<FileOptions::Rename>(&files->value) : nullptr;
        if (!rename)
            continue;
        try {
            // Only the prefix comes from the recipe; the other arguments are fixed, so that a
            // throw points to the prefix.
            RenameOptions(rename->settings.prefix, "", "", "", true, false, NameCase::unchanged).validate();
        } catch (...) {
            return recipeInvalidPrefix;
        }
    }
    return recipeStepsProblem;
}

// Unlike saving, this changes the list in memory first: if the write fails, the recipe stays gone
// from the list and a notice is shown. `id` may refer into `m_savedRecipes`, so it must not be
// read after `setSavedRecipes`.
void AppModel::deleteRecipe(const UUID& id)
{
    std::vector<Recipe> remaining = m_savedRecipes;
    const auto removed = std::erase_if(remaining, [&](const Recipe& recipe) { return recipe.id == id; });
    setSavedRecipes(std::move(remaining));
    // Recipes that could not be read are not replaced; the start-up notice already says why.
    if (!m_recipesLoaded) {
        // An unknown identifier removed nothing, so there is no unsaved change to report.
        if (removed > 0)
            reportStorageFailure(qText(recipeChangesNotice));
        return;
    }
    try {
        m_recipeStore.save(m_savedRecipes);
    } catch (...) {
        reportStorageFailure(qText(recipeChangesNotice));
    }
}
