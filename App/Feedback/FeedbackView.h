#pragma once

#include "Feedback/ScreenshotFile.h"

#include "Platform/UUID.h"
#include "Support/FeedbackAttachment.h"
#include "Support/FeedbackMessage.h"
#include "Support/FeedbackSubmission.h"
#include "Support/FeedbackTopic.h"
#include "Support/SupportDiagnostics.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class AppModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

// The feedback sheet's content: a topic, a reply address, a message, optionally one screenshot and the
// diagnostics record, then Send. The draft (request identifier and prepared message) is replaced whenever
// what would be sent changes, and kept across a failed submission, so pressing Send again repeats the same
// message with the same identifier. While a submission runs the whole form is disabled and the sheet refuses
// to close. Keeps nothing between presentations and stores nothing. Interface thread only.
class FeedbackView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 560;
    static constexpr int editingHeight = 660;
    static constexpr int sentHeight = 290;

    // `dismiss` closes the sheet the view is shown in.
    FeedbackView(AppModel& model,
        Quillet::FeedbackTopic initialTopic,
        std::function<void()> dismiss,
        QWidget* parent = nullptr);

    // The record Send attaches when asked to, built afresh on every read.
    Quillet::SupportDiagnostics diagnostics() const;
    // Opens the file panel and takes the chosen picture as the screenshot, or shows the refusal.
    void chooseScreenshot();
    // A fresh request identifier and no prepared message, unless the message was sent.
    void invalidateDraft();
    // Prepares (or reuses) the message and starts its submission.
    void send();

    Quillet::FeedbackTopic topic() const noexcept { return m_topic; }
    const Quillet::UUID& requestID() const noexcept { return m_requestID; }
    const std::optional<Quillet::FeedbackMessage>& preparedPayload() const noexcept { return m_preparedPayload; }
    const std::optional<Quillet::FeedbackAttachment>& attachment() const noexcept { return m_attachment; }
    bool sent() const noexcept { return m_sent; }
    bool busy() const noexcept { return m_busy; }
    // The English sentence of the last failure.
    const std::optional<std::string>& notice() const noexcept { return m_notice; }

    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUpControls();
    void layOutContent();
    void layOutForm();
    void layOutThanks();
    void layOutSheet();
    // Edits start a new draft; the buttons act; the model's changes resync.
    void connectControls();
    void finish(Quillet::FeedbackOutcome outcome);
    void removeScreenshot();
    void setNotice(std::optional<std::string> notice);
    std::string supportAddress() const;
    QString text(std::string_view english) const;

    AppModel& m_model;
    std::function<void()> m_dismiss;

    Quillet::FeedbackTopic m_topic;
    bool m_includeDiagnostics = false;
    std::optional<Quillet::FeedbackAttachment> m_attachment;
    QImage m_screenshot;
    Quillet::UUID m_requestID = Quillet::UUID::random();
    std::optional<Quillet::FeedbackMessage> m_preparedPayload;
    bool m_sent = false;
    bool m_busy = false;
    std::optional<std::string> m_notice;

    QScrollArea* m_scroll;
    QWidget* m_content;
    QLabel* m_title;
    QWidget* m_editing;
    QLabel* m_intro;
    QLabel* m_topicLabel;
    QComboBox* m_topicPicker;
    QLineEdit* m_email;
    QLabel* m_messageLabel;
    QPlainTextEdit* m_message;
    QPushButton* m_attach;
    QLabel* m_attachCaption;
    QWidget* m_screenshotRow;
    QLabel* m_screenshotImage;
    QPushButton* m_remove;
    QCheckBox* m_diagnosticsToggle;
    QToolButton* m_previewToggle;
    QLabel* m_previewText;
    QLabel* m_privacy;
    QLabel* m_noticeLabel;
    QPushButton* m_supportLink;
    QProgressBar* m_progress;
    QPushButton* m_send;
    QWidget* m_sentBlock;
    QLabel* m_sentSymbol;
    QLabel* m_sentTitle;
    QLabel* m_sentNote;
    QLabel* m_reference;
    QPushButton* m_close;
};
