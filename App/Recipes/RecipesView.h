#pragma once

#include "Common/Translator.h"

#include "Stores/Recipes.h"

#include <QWidget>

#include <vector>

class AppModel;
class Eyebrow;
class QLabel;
class QVBoxLayout;

// The screen of the Recipes section while no recipe is open: the two templates, then the recipes saved on this
// computer, each opened with the model's `selectRecipe` and removed with its `deleteRecipe`, without
// confirmation. Keeps no state: templates are made anew when opened, so each opening edits a new recipe.
class RecipesView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumContentWidth = 1000;
    static constexpr int padding = 40;

    explicit RecipesView(AppModel& model, QWidget* parent = nullptr);

    // Reads the model and updates every widget in place; calling it twice changes nothing.
    void sync();

    // The titles of the recipe's steps, each translated first, joined by " → ".
    static QString stepLine(const Quillet::Recipe& recipe, const Translator& translate);

protected:
    void changeEvent(QEvent* event) override;

private:
    class TemplateCard;
    class SavedRow;

    QString text(std::string_view english) const;
    void syncSavedRows();

    AppModel& m_model;
    Translator m_translate;
    Eyebrow* m_eyebrow;
    QLabel* m_title;
    QLabel* m_explanation;
    std::vector<TemplateCard*> m_templates;
    QLabel* m_savedHeading;
    QVBoxLayout* m_savedLayout;
    std::vector<SavedRow*> m_savedRows;
};
