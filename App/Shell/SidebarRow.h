#pragma once

#include "Model/AppSection.h"

#include <QAbstractButton>

class QLabel;
class QProgressBar;

// One navigation row of the sidebar: the section's symbol and translated name, the highlight while its section
// is the model's, and, on the Activity row only, a busy indicator.
class SidebarRow : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected)

public:
    static constexpr double cornerRadius = 9;
    static constexpr double highlightOpacity = 0.09;

    SidebarRow(AppSection section, QWidget* parent = nullptr);

    AppSection section() const noexcept { return m_section; }
    bool isSelected() const noexcept { return m_selected; }
    // The busy indicator; only the Activity row has one.
    QProgressBar* busyIndicator() const noexcept { return m_busy; }
    QLabel* titleLabel() const noexcept { return m_title; }

    // Shows the translated title, the highlight and the busy indicator (ignored on other rows).
    void setState(const QString& title, bool selected, bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Clicking navigates; the highlight follows the model, not the click.
    void nextCheckState() override { }

private:
    void paintSymbol();

    AppSection m_section;
    bool m_selected = false;
    QLabel* m_symbol;
    QLabel* m_title;
    QProgressBar* m_busy = nullptr;
};
