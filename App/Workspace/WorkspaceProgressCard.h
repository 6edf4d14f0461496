#pragma once

#include "Components/Card.h"

class AppModel;
class QLabel;
class QProgressBar;
class QPushButton;

// Shown while the workspace's job is queued or running: its progress message and fraction, and Cancel.
class WorkspaceProgressCard : public Card
{
    Q_OBJECT

public:
    // The bar's range: the fraction in thousandths.
    static constexpr int steps = 1000;

    explicit WorkspaceProgressCard(AppModel& model, QWidget* parent = nullptr);

    void sync();

    QPushButton* cancelButton() const noexcept { return m_cancel; }

private:
    AppModel& m_model;
    QLabel* m_message;
    QPushButton* m_cancel;
    QProgressBar* m_bar;
    QLabel* m_caption;
};
