#include "Feedback/FeedbackView.h"

#include "Components/SupportLink.h"

#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Components/Palette.h"
#include "Components/QuilletMark.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include "Core/JSONWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <variant>

using namespace Quillet;

namespace {

constexpr std::string_view privacyCaption = "Send shares this message, your email and only the attachments you choose "
                                            "with Corvel’s Labs. Nothing is sent automatically.";
constexpr std::string_view unavailableInThisBuild = "Feedback is unavailable in this build.";
constexpr int markSize = 38;
constexpr int sentSymbolEdge = 16;
constexpr int messageHeight = 135;
// The box the preview is fitted into, in logical pixels; sync multiplies it by the pixel ratio
// before scaling.
constexpr int screenshotWidth = 240;
constexpr int screenshotHeight = 100;

QLabel* wrappedLabel(const char* name, QWidget* parent)
{
    auto* label = ViewStyle::plainLabel(QString::fromLatin1(name), parent);
    label->setWordWrap(true);
    return label;
}

// The sheet's height for its state, kept inside the screen with room to spare.
int sheetHeight(bool sent, const QWidget& view)
{
    // With 700 px available on the screen the sheet is at most 600 px high, and the scroll area
    // absorbs what no longer fits.
    const int wanted = sent ? FeedbackView::sentHeight : FeedbackView::editingHeight;
    const QScreen* screen = view.screen() ? view.screen() : QGuiApplication::primaryScreen();
    // Without any screen there is nothing to limit the height by, so the wanted one is used.
    if (!screen)
        return wanted;
    return std::min(wanted, screen->availableGeometry().height() - 100);
}

} // namespace

FeedbackView::FeedbackView(AppModel& model, FeedbackTopic initialTopic, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dismiss(std::move(dismiss))
    , m_topic(initialTopic)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_title(ViewStyle::plainLabel(QStringLiteral("feedback.title"), m_content))
    , m_editing(new QWidget(m_content))
    , m_intro(wrappedLabel("feedback.intro", m_editing))
    , m_topicLabel(ViewStyle::plainLabel(QStringLiteral("feedback.topicLabel"), m_editing))
    , m_topicPicker(new QComboBox(m_editing))
    , m_email(new QLineEdit(m_editing))
    , m_messageLabel(ViewStyle::plainLabel(QStringLiteral("feedback.messageLabel"), m_editing))
    , m_message(new QPlainTextEdit(m_editing))
    , m_attach(new QPushButton(m_editing))
    , m_attachCaption(wrappedLabel("feedback.attachCaption", m_editing))
    , m_screenshotRow(new QWidget(m_editing))
    , m_screenshotImage(new QLabel(m_screenshotRow))
    , m_remove(new QPushButton(m_screenshotRow))
    , m_diagnosticsToggle(new QCheckBox(m_editing))
    , m_previewToggle(new QToolButton(m_editing))
    , m_previewText(wrappedLabel("feedback.preview", m_editing))
    , m_privacy(wrappedLabel("feedback.privacy", m_editing))
    , m_noticeLabel(wrappedLabel("feedback.notice", m_editing))
    , m_supportLink(new QPushButton(m_editing))
    , m_progress(new QProgressBar(m_editing))
    , m_send(new QPushButton(m_editing))
    , m_sentBlock(new QWidget(m_content))
    , m_sentSymbol(new QLabel(m_sentBlock))
    , m_sentTitle(ViewStyle::plainLabel(QStringLiteral("feedback.sent"), m_sentBlock))
    , m_sentNote(wrappedLabel("feedback.sentNote", m_sentBlock))
    , m_reference(ViewStyle::plainLabel(QStringLiteral("feedback.reference"), m_sentBlock))
    , m_close(new QPushButton(this))
{
    setObjectName(QStringLiteral("feedback"));

    setUpControls();
    layOutContent();
    layOutSheet();
    connectControls();

    // The sheet refuses to close while a submission runs.
    if (parent)
        parent->window()->installEventFilter(this);
    sync();
}

// Names, fonts and behaviour of the controls the initialiser list made.
void FeedbackView::setUpControls()
{
    m_title->setFont(ViewStyle::serif(ViewStyle::pixelFont(font(), 26, QFont::Medium)));
    m_topicPicker->setObjectName(QStringLiteral("feedback.topic"));
    for (const FeedbackTopic topic : allFeedbackTopics())
        m_topicPicker->addItem(QString(), qText(rawValue(topic)));
    m_topicPicker->setCurrentIndex(static_cast<int>(m_topic));
    m_topicLabel->setBuddy(m_topicPicker);
    m_email->setObjectName(QStringLiteral("feedback.email"));
    m_messageLabel->setFont(ViewStyle::pixelFont(font(), 13, QFont::DemiBold));
    m_message->setObjectName(QStringLiteral("feedback.message"));
    m_message->setFixedHeight(messageHeight);
    m_message->setTabChangesFocus(true);
    m_attach->setObjectName(QStringLiteral("feedback.attach"));
    m_screenshotImage->setObjectName(QStringLiteral("feedback.screenshot"));
    m_screenshotImage->setFixedSize(screenshotWidth, screenshotHeight);
    m_screenshotImage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_remove->setObjectName(QStringLiteral("feedback.removeScreenshot"));
    m_diagnosticsToggle->setObjectName(QStringLiteral("feedback.diagnostics"));
    m_previewToggle->setObjectName(QStringLiteral("feedback.previewToggle"));
    m_previewToggle->setCheckable(true);
    m_previewToggle->setAutoRaise(true);
    m_previewToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_previewText->setFont(ViewStyle::monospacedFont(10));
    m_previewText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_previewText->hide();
    m_noticeLabel->setFont(ViewStyle::pixelFont(font(), 12));
    m_supportLink->setObjectName(QStringLiteral("feedback.support"));
    m_supportLink->setFlat(true);
    m_supportLink->setCursor(Qt::PointingHandCursor);
    m_supportLink->setFont(ViewStyle::pixelFont(font(), 10));
    m_progress->setObjectName(QStringLiteral("feedback.progress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(48);
    m_send->setObjectName(QStringLiteral("feedback.send"));
    m_send->setDefault(true);
    m_reference->setFont(ViewStyle::pixelFont(font(), 10));
    m_reference->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_close->setObjectName(QStringLiteral("feedback.close"));
    for (auto* button : {m_attach, m_remove, m_supportLink, m_close})
        button->setAutoDefault(false);
}

// The column: header, the editing form or the thank-you block.
void FeedbackView::layOutContent()
{
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new QuilletMark(markSize, m_content));
    header->addWidget(m_title, 1);
    column->addLayout(header);

    layOutForm();
    column->addWidget(m_editing);
    layOutThanks();
    column->addWidget(m_sentBlock);
    column->addStretch();
}

void FeedbackView::layOutForm()
{
    auto* form = new QVBoxLayout(m_editing);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    form->addWidget(m_intro);
    auto* topicRow = new QHBoxLayout;
    topicRow->addWidget(m_topicLabel);
    topicRow->addWidget(m_topicPicker, 1);
    form->addLayout(topicRow);
    form->addWidget(m_email);
    form->addWidget(m_messageLabel);
    form->addWidget(m_message);
    auto* attachRow = new QHBoxLayout;
    attachRow->addWidget(m_attach);
    attachRow->addWidget(m_attachCaption, 1);
    form->addLayout(attachRow);
    auto* screenshotRow = new QHBoxLayout(m_screenshotRow);
    screenshotRow->setContentsMargins(0, 0, 0, 0);
    screenshotRow->addWidget(m_screenshotImage);
    screenshotRow->addWidget(m_remove);
    screenshotRow->addStretch();
    m_screenshotRow->hide();
    form->addWidget(m_screenshotRow);
    form->addWidget(m_diagnosticsToggle);
    form->addWidget(m_previewToggle, 0, Qt::AlignLeft);
    form->addWidget(m_previewText);
    form->addWidget(m_privacy);
    form->addWidget(m_noticeLabel);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(m_supportLink);
    sendRow->addStretch();
    sendRow->addWidget(m_progress);
    sendRow->addWidget(m_send);
    form->addLayout(sendRow);
}

void FeedbackView::layOutThanks()
{
    auto* thanks = new QVBoxLayout(m_sentBlock);
    thanks->setContentsMargins(0, 0, 0, 0);
    thanks->setSpacing(16);
    auto* sentRow = new QHBoxLayout;
    sentRow->setSpacing(6);
    sentRow->addWidget(m_sentSymbol);
    sentRow->addWidget(m_sentTitle, 1);
    thanks->addLayout(sentRow);
    thanks->addWidget(m_sentNote);
    thanks->addWidget(m_reference);
    m_sentBlock->hide();
}

// The scrolling column above the close button.
void FeedbackView::layOutSheet()
{
    m_scroll->setObjectName(QStringLiteral("feedback.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setWidget(m_content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(m_scroll, 1);
    auto* closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(24, 0, 24, 0);
    closeRow->addStretch();
    closeRow->addWidget(m_close);
    layout->addLayout(closeRow);
}

void FeedbackView::connectControls()
{
    // Every edit of what would be sent starts a new draft.
    connect(m_topicPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto topic = feedbackTopicFromRaw(utf8(m_topicPicker->itemData(index).toString()))) {
            m_topic = *topic;
            invalidateDraft();
        }
    });
    connect(m_email, &QLineEdit::textChanged, this, &FeedbackView::invalidateDraft);
    connect(m_message, &QPlainTextEdit::textChanged, this, &FeedbackView::invalidateDraft);
    connect(m_diagnosticsToggle, &QCheckBox::toggled, this, [this](bool checked) {
        m_includeDiagnostics = checked;
        invalidateDraft();
    });
    connect(m_previewToggle, &QToolButton::toggled, this, &FeedbackView::sync);
    connect(m_attach, &QPushButton::clicked, this, &FeedbackView::chooseScreenshot);
    connect(m_remove, &QPushButton::clicked, this, &FeedbackView::removeScreenshot);
    connect(m_send, &QPushButton::clicked, this, &FeedbackView::send);
    connect(m_supportLink, &QPushButton::clicked, this, [this] {
        if (const auto link = supportMailLink(qText(supportAddress())))
            QDesktopServices::openUrl(*link);
    });
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (!m_busy && m_dismiss)
            m_dismiss();
    });
    connect(&m_model.defaults(), &UserDefaults::changed, this, &FeedbackView::sync);
    connect(&m_model, &AppModel::jobsChanged, this, &FeedbackView::sync);
}

QString FeedbackView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

std::string FeedbackView::supportAddress() const
{
    return utf8(m_model.buildSettings().supportEmail.trimmed());
}

SupportDiagnostics FeedbackView::diagnostics() const
{
    // An empty version is passed on as none. The string view points into shortVersion, so that
    // string has to be a named local that lives through the call.
    const QString version = m_model.buildSettings().shortVersion;
    const std::string shortVersion = utf8(version);
    return SupportDiagnostics::collect(m_model.jobs(),
        version.isEmpty() ? std::nullopt : std::optional<std::string_view>(shortVersion),
        interfaceLanguage(m_model.defaults()));
}

void FeedbackView::invalidateDraft()
{
    // After a successful submission the payload must stay, because the reference shown to the user
    // is its id.
    if (m_sent)
        return;
    // A new id goes with each edited draft, while an unedited retry keeps its payload and
    // therefore its id. Dropping the payload makes the next send validate the fields again.
    m_requestID = UUID::random();
    m_preparedPayload.reset();
}

void FeedbackView::setNotice(std::optional<std::string> notice)
{
    // Kept in English and translated in sync, so a visible notice follows a change of language. An
    // empty value hides the label.
    m_notice = std::move(notice);
    sync();
}

void FeedbackView::chooseScreenshot()
{
    if (m_busy || m_sent)
        return;
    // The QPointer becomes null if the sheet is destroyed while the file is being chosen. Busy and
    // sent are checked again in the callback because both can change after the panel opens.
    m_model.chooseImageFile(
        "Attach screenshot…", [self = QPointer<FeedbackView>(this)](const std::filesystem::path& file) {
            if (!self || self->m_busy || self->m_sent)
                return;
            auto read = readScreenshot(file);
            // Null when the reading ended in an error instead of a screenshot.
            auto* screenshot = std::get_if<Screenshot>(&read);
            if (!screenshot) {
                // The earlier screenshot, if any, stays attached.
                self->setNotice(description(FeedbackError::attachment, self->supportAddress()));
                return;
            }
            // Attachment and preview image are replaced together, so the picture shown belongs to
            // the data that will be sent.
            self->m_attachment = std::move(screenshot->attachment);
            self->m_screenshot = std::move(screenshot->preview);
            self->invalidateDraft();
            self->setNotice(std::nullopt);
        });
}

// Needs no busy check of its own: its button lies inside m_content, which sync disables during a
// submission.
void FeedbackView::removeScreenshot()
{
    m_attachment.reset();
    m_screenshot = QImage();
    invalidateDraft();
    sync();
}

void FeedbackView::send()
{
    if (m_busy || m_sent)
        return;
    if (!m_preparedPayload) {
        auto checked = FeedbackMessage::make(m_requestID, m_topic, utf8(m_email->text()),
            utf8(m_message->toPlainText()), interfaceLanguage(m_model.defaults()), m_attachment,
            m_includeDiagnostics ? std::optional(diagnostics()) : std::nullopt);
        if (const auto* error = std::get_if<FeedbackError>(&checked)) {
            setNotice(description(*error, supportAddress()));
            return;
        }
        m_preparedPayload = std::get<FeedbackMessage>(std::move(checked));
    }
    // A build without a usable service address contacts nothing, and says so: "Try again" could never succeed.
    if (!feedbackEndpoint(utf8(m_model.buildSettings().feedbackServiceAddress))) {
        const std::string address = supportAddress();
        setNotice(address.empty() ? std::string(unavailableInThisBuild)
                                  : std::string(unavailableInThisBuild) + " Email " + address + " instead.");
        return;
    }
    m_busy = true;
    m_notice.reset();
    sync();
    m_model.submitFeedback(*m_preparedPayload, this, [this](FeedbackOutcome outcome) { finish(outcome); });
}

void FeedbackView::finish(FeedbackOutcome outcome)
{
    if (const auto* error = std::get_if<FeedbackError>(&outcome)) {
        // A failure leaves the fields, the attachment and the payload in place, so Send can repeat
        // the same draft.
        m_notice = description(*error, supportAddress());
    } else {
        m_sent = true;
        m_attachment.reset();
        m_screenshot = QImage();
        // Keeps clear() from emitting textChanged as though the user had edited the message.
        // Together with the sent check in invalidateDraft this preserves the payload that supplies
        // the reference.
        const QSignalBlocker blocker(m_message);
        m_message->clear();
    }
    // Cleared for both outcomes, and before the sync that unlocks the sheet.
    m_busy = false;
    sync();
}

// Brings every widget in line with the current state and may be called at any time and repeatedly.
// It changes none of the inputs that make up a draft.
void FeedbackView::sync()
{
    // Renaming items and selecting the topic below must not reach the topic handler, which would
    // discard the draft.
    const QSignalBlocker topicBlocker(m_topicPicker);
    m_title->setText(text("Talk to Corvel’s Labs"));

    m_intro->setText(text("Ask for help, share an idea, or tell us how Quillet feels to use."));
    m_topicLabel->setText(text("Topic"));
    m_topicPicker->setAccessibleName(text("Topic"));
    const auto topics = allFeedbackTopics();
    for (std::size_t index = 0; index < topics.size(); ++index)
        m_topicPicker->setItemText(static_cast<int>(index), text(title(topics[index])));
    m_topicPicker->setCurrentIndex(static_cast<int>(m_topic));
    m_email->setPlaceholderText(text("Your email for replies"));
    m_email->setAccessibleName(text("Your email for replies"));
    m_messageLabel->setText(text("Your message"));
    m_message->setAccessibleName(text("Your message"));
    m_attach->setText(ViewStyle::literalText(text("Attach screenshot…")));
    m_attach->setAccessibleName(text("Attach screenshot…"));
    m_attachCaption->setText(text("One PNG or JPEG, up to 1 MB."));

    m_screenshotRow->setVisible(!m_screenshot.isNull());
    if (!m_screenshot.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels and then marked with the ratio, so it stays sharp. At ratio 2
        // the box is 480 by 200: a 1600 by 800 image becomes 400 by 200 pixels and is shown at 200
        // by 100.
        QPixmap image = QPixmap::fromImage(m_screenshot.scaled(
            QSize(screenshotWidth, screenshotHeight) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        image.setDevicePixelRatio(ratio);
        m_screenshotImage->setPixmap(image);
    } else {
        m_screenshotImage->clear();
    }
    m_screenshotImage->setAccessibleName(text("Screenshot to send"));
    m_remove->setText(ViewStyle::literalText(text("Remove screenshot")));
    m_remove->setAccessibleName(text("Remove screenshot"));

    m_diagnosticsToggle->setText(ViewStyle::literalText(text("Include basic technical details")));
    m_diagnosticsToggle->setAccessibleName(text("Include basic technical details"));
    m_previewToggle->setText(ViewStyle::literalText(text("Preview technical details")));
    m_previewToggle->setAccessibleName(text("Preview technical details"));
    const bool expanded = m_previewToggle->isChecked();
    m_previewToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_previewText->setVisible(expanded);
    // The details are collected only while the preview is open, through the same diagnostics()
    // that send uses.
    if (expanded) {
        std::string json;
        try {
            json = JSONWriter::storedState(diagnostics().json());
        } catch (...) {
            // Shown empty, as when there is nothing to encode.
        }
        ViewStyle::setTextIfChanged(m_previewText, qText(json));
    }
    m_privacy->setText(text(privacyCaption));

    m_noticeLabel->setVisible(m_notice.has_value());
    m_noticeLabel->setText(m_notice ? text(*m_notice) : QString());
    ViewStyle::useTextColour(m_noticeLabel, Qt::red);

    const std::string address = supportAddress();
    // Only an address that forms a plain mail link is offered, as in the support pane.
    m_supportLink->setVisible(supportMailLink(qText(address)).has_value());
    m_supportLink->setText(ViewStyle::literalText(qText(address)));
    m_progress->setVisible(m_busy);
    m_send->setText(ViewStyle::literalText(text("Send")));
    m_send->setAccessibleName(text("Send"));
    m_send->setEnabled(!m_busy);

    // Drawn again on each sync, since both the resolved green and the pixel ratio can change while
    // the sheet is open.
    m_sentSymbol->setPixmap(ViewStyle::symbolPixmap("checkmark.circle.fill", Palette::green().resolved(palette()),
        sentSymbolEdge, devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
    m_sentTitle->setText(text("Thank you. Your message has been received."));
    ViewStyle::useTextColour(m_sentTitle, Palette::green().resolved(palette()));
    m_sentNote->setText(
        text("We’ll reply to your email if a response is needed. You can close this window and keep using Quillet."));
    // The identifier as sent: the draft's, in lower case.
    m_reference->setText(m_sent && m_preparedPayload ? text("Reference: " + m_preparedPayload->id()) : QString());

    for (auto* label : {m_intro, m_attachCaption, m_privacy})
        ViewStyle::useSecondaryColour(label);
    QColor outline = Palette::secondaryForeground(palette());
    // Takes 30 % of the opacity the colour already has: 0.5 becomes 0.15, which alpha() returns as
    // about 38 of 255 for the style sheet.
    outline.setAlphaF(outline.alphaF() * 0.3f);
    const QString outlineStyle
        = QStringLiteral("QPlainTextEdit { border: 1px solid rgba(%1, %2, %3, %4); border-radius: 6px; }")
              .arg(outline.red())
              .arg(outline.green())
              .arg(outline.blue())
              .arg(outline.alpha());
    // Setting a style sheet makes Qt restyle the widget, so an unchanged one is not applied again.
    if (m_message->styleSheet() != outlineStyle)
        m_message->setStyleSheet(outlineStyle);

    m_editing->setVisible(!m_sent);
    m_sentBlock->setVisible(m_sent);
    const std::string_view closeTitle = m_sent ? "Done" : "Cancel";
    m_close->setText(ViewStyle::literalText(text(closeTitle)));
    m_close->setAccessibleName(text(closeTitle));

    // While a submission runs nothing can be edited, sent again or dismissed.
    m_content->setEnabled(!m_busy);
    // Disabled separately because this button is a child of the sheet and not of m_content.
    m_close->setEnabled(!m_busy);
    // Worked out on each sync, because the height depends on the sent flag and on the screen the
    // sheet is on.
    setFixedSize(sheetWidth, sheetHeight(m_sent, *this));
}

bool FeedbackView::eventFilter(QObject* watched, QEvent* event)
{
    // Acts only on the sheet's own window and only during a submission; everything else goes to
    // the base class.
    if (m_busy && watched == window()) {
        if (event->type() == QEvent::Close) {
            // Ignoring the event tells Qt that the window stays open, and returning true keeps the
            // window from handling it itself.
            event->ignore();
            return true;
        }
        // A QDialog rejects itself on Escape, so the key is swallowed as well as the close event.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FeedbackView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The sync sets palettes on child widgets and not on the sheet itself, so it does not set off
    // another palette change here.
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}
