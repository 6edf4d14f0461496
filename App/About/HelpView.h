#pragma once

#include <QWidget>

#include <functional>
#include <string_view>

class AppModel;
class QLabel;
class QPushButton;

// The help sheet's content: three steps, what to do when something goes wrong, and the ways to reach the
// maker. The contact buttons go through the model, which closes this sheet and opens the feedback sheet;
// "Done" (the default button, so Return) dismisses it. No state of its own; the model must outlive it.
class HelpView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 530;

    struct Step
    {
        std::string_view number;
        std::string_view title;
        std::string_view explanation;
    };
    static const Step steps[3];
    static constexpr std::string_view troubleshooting
        = "If something goes wrong, check the message in Activity. You can cancel a running task; unpublished "
          "temporary results are removed. Interrupted runs are marked in Activity. Retry safely verifies completed "
          "outputs or cleans that job\u2019s private temporary files before starting again. Queued jobs wait for "
          "your review after relaunch.";

    // `dismiss` closes the sheet the view is shown in.
    HelpView(AppModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct StepRow
    {
        QLabel* number;
        QLabel* title;
        QLabel* explanation;
    };

    QString text(std::string_view english) const;
    QWidget* helpRow(StepRow& row);
    void sync();

    AppModel& m_model;
    std::function<void()> m_dismiss;
    QLabel* m_title;
    StepRow m_rows[3];
    QLabel* m_troubleshooting;
    QPushButton* m_contact;
    QPushButton* m_feedback;
    QPushButton* m_supportLink;
    QPushButton* m_done;
};
