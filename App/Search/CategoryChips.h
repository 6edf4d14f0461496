#pragma once

#include "Common/Translator.h"

#include "Catalog/Catalog.h"

#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;

// The category filter: "All tasks" and one chip per category in declared order, titled with the category's
// display name. Shows one row of six chips when they fit the width, otherwise two left-aligned rows of three.
// The chip of the selected category (or "All tasks" for none) is checked. Choosing a chip only emits `chosen`;
// the owner stores the choice and calls `setSelected`.
class CategoryChips : public QWidget
{
    Q_OBJECT

public:
    static constexpr int spacing = 9;
    static constexpr const char* allTitle = "All tasks";

    explicit CategoryChips(Translator translate, QWidget* parent = nullptr);

    void setSelected(std::optional<Quillet::WorkflowCategory> category);
    // Shows the titles again through the translator, as after a language switch.
    void refresh();

    // The chip for a category, "All tasks" for none.
    QAbstractButton* chip(std::optional<Quillet::WorkflowCategory> category) const;
    // Whether all chips fit one row at this width.
    bool fitsOneRow(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void chosen(std::optional<Quillet::WorkflowCategory> category);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;

    Translator m_translate;
    std::vector<std::pair<std::optional<Quillet::WorkflowCategory>, QAbstractButton*>> m_chips;
};
