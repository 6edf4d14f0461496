#pragma once

#include "Common/Translator.h"

#include "Catalog/Catalog.h"

#include <QAbstractButton>

#include <functional>

class QLabel;

// One task of the search screen: its icon, title and subtitle on a rounded card that is one button over its
// whole rounded rectangle. Clicking it (or pressing Space while it has focus) calls `select`. Identified by
// "workflow." and the task's raw identifier.
class DiscoveryCard : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int padding = 16;
    static constexpr int minimumCardHeight = 126;
    static constexpr double cornerRadius = 12;
    static constexpr double iconSize = 36;
    static constexpr double borderOpacity = 0.08;

    DiscoveryCard(Quillet::WorkflowDefinition workflow,
        Translator translate,
        std::function<void()> select,
        QWidget* parent = nullptr);

    const Quillet::WorkflowDefinition& workflow() const noexcept { return m_workflow; }
    // The texts as shown now.
    QString title() const;
    QString subtitle() const;
    // Shows the texts again through the translator, as after a language switch.
    void refresh();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& position) const override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTones();

    Quillet::WorkflowDefinition m_workflow;
    Translator m_translate;
    QLabel* m_title;
    QLabel* m_subtitle;
};
