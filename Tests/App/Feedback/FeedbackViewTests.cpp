#include "Feedback/FeedbackView.h"

#include "Components/Palette.h"

#include "Common/UserDefaults.h"
#include "Model/AppModel.h"
#include "Shell/MainWindow.h"

#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WidgetLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/ImageFixtures.h"
#include "Support/LoopbackHTTPSServer.h"

using namespace Quillet;
using QuilletTest::LoopbackHTTPSServer;
using Reply = LoopbackHTTPSServer::Reply;

namespace {

constexpr int patience = 30'000;
constexpr auto supportEmail = "help@quillet.example";
constexpr auto emailSentence = "Enter a valid email address so we can reply.";
constexpr auto messageSentence = "Write a message between 10 and 5,000 characters.";
constexpr auto attachmentSentence = "Choose one PNG or JPEG screenshot smaller than 1 MB.";
constexpr auto unavailableSentence
    = "Your message could not be sent. Your draft is still here. Try again, or email help@quillet.example.";
constexpr auto unavailableInThisBuildSentence
    = "Feedback is unavailable in this build. Email help@quillet.example instead.";
constexpr auto rateLimitedSentence = "Please wait before sending another message, or email help@quillet.example.";

std::string idOf(const LoopbackHTTPSServer::Request& request)
{
    // Parsing throws on a body that is not JSON or has no id, so a malformed request cannot pass
    // as a different identifier.
    return nlohmann::json::parse(request.body).at("id").get<std::string>();
}

// Confirms every message by its own identifier.
Reply confirm(const LoopbackHTTPSServer::Request& request)
{
    Reply reply;
    // The raw string stops after the quote that opens the id, and the last piece closes it:
    // {"accepted":true,"id":"…"}.
    reply.body = R"({"accepted":true,"id":")" + idOf(request) + "\"}";
    return reply;
}

// Messages carry the identifier in lower case while UUID prints it in upper case, so expected
// values pass through here.
std::string lower(const UUID& id)
{
    std::string text = id.uppercaseString();
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One form in a dialog as the main window shows it, over a model whose feedback service is `address`.
class FeedbackViewTest : public testing::Test
{
public:
    QuilletTest::ModelFolder folder;
    // The fakes are shared with the model, so the test can answer a panel or read the counts while
    // the model uses the same objects.
    std::shared_ptr<QuilletTest::FakeFilePanels> panels = std::make_shared<QuilletTest::FakeFilePanels>();
    std::shared_ptr<QuilletTest::CountingAccessScopes> access = std::make_shared<QuilletTest::CountingAccessScopes>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QDialog> sheet;
    FeedbackView* view = nullptr;
    int dismissals = 0;

    void TearDown() override
    {
        // The form was built on a reference to the model, so the sheet that owns it goes first.
        sheet.reset();
        model.reset();
    }

    // Read by make, so a test that wants another address must set it before that call.
    QString supportAddress = QString::fromLatin1(supportEmail);

    void make(const std::string& address = {},
        FeedbackTransport transport = {},
        FeedbackTopic topic = FeedbackTopic::problem)
    {
        // The settings are filled in before the model is created from them.
        folder.settings.supportEmail = supportAddress;
        folder.settings.shortVersion = QStringLiteral("1.0.0");
        folder.settings.feedbackServiceAddress = QString::fromStdString(address);
        model = std::make_unique<AppModel>(AppServices{
            .storage = folder.location,
            .defaults = folder.defaults,
            .buildSettings = folder.settings,
            .makeUpdater = {},
            .launcher = folder.launcher,
            .applicationBundle = QStringLiteral("/opt/Quillet.app"),
            .panels = panels,
            .access = access,
            .feedbackTransport = std::move(transport),
        });
        sheet = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(sheet.get());
        // The fixed-size constraint keeps the dialog at the size its form asks for, also when that
        // changes after sending.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // The sheet is the parent and owns the form, so the plain pointer is valid as long as the
        // sheet is.
        view = new FeedbackView(
            *model, topic, [this] { ++dismissals; }, sheet.get());
        layout->addWidget(view);
    }

    void makeServed(const LoopbackHTTPSServer& server)
    {
        // The server's own certificate has to be trusted explicitly, since no public authority
        // vouches for it.
        make(server.baseAddress(), FeedbackTransport{.trustedCertificates = server.certificateFile()});
    }

    template <typename T> T* child(const char* name) { return QuilletTest::expectedChild<T>(*view, name); }

    // The defaults make a draft that can be sent. Setting the texts counts as editing, so a test
    // that compares identifiers reads requestID after this call.
    void fill(const QString& email = QStringLiteral("ana@quillet.example"),
        const QString& message = QStringLiteral("Resizing stops at the second image."))
    {
        child<QLineEdit>("feedback.email")->setText(email);
        child<QPlainTextEdit>("feedback.message")->setPlainText(message);
    }

    bool settled()
    {
        // Runs the event loop while waiting; false means the time ran out with the form still
        // busy.
        return QTest::qWaitFor([&] { return !view->busy(); }, patience);
    }

    std::filesystem::path file(const std::string& name, const QuilletTest::ImageFixtures::Bytes& content)
    {
        auto path = folder.root.path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return path;
    }
};

// An address that would carry a header or a second recipient into the mail link is not offered as a link.
TEST_F(FeedbackViewTest, offersTheSupportAddressOnlyAsAPlainMailLink)
{
    // In a mailto link the "?" starts the header fields, so the rest would add a cc recipient.
    supportAddress = QStringLiteral("help@quillet.example?cc=someone@else.example");
    make();
    EXPECT_FALSE(QuilletTest::shown(child<QPushButton>("feedback.support"), view));
}

TEST_F(FeedbackViewTest, opensOnItsTopicWithAFreshDraftAndTheEditingTexts)
{
    make({}, {}, FeedbackTopic::security);
    auto* topic = child<QComboBox>("feedback.topic");
    EXPECT_EQ(view->topic(), FeedbackTopic::security);
    ASSERT_EQ(topic->count(), 5);
    EXPECT_EQ(topic->currentText(), QStringLiteral("Report a security issue"));
    EXPECT_EQ(topic->itemText(1), QStringLiteral("Something isn’t working"));
    EXPECT_FALSE(view->preparedPayload());
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.title"), QStringLiteral("Talk to Corvel’s Labs"));
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.privacy"),
        QStringLiteral("Send shares this message, your email and only the attachments you choose with Corvel’s Labs. "
                       "Nothing is sent automatically."));
    EXPECT_EQ(child<QLineEdit>("feedback.email")->placeholderText(), QStringLiteral("Your email for replies"));
    EXPECT_EQ(child<QPushButton>("feedback.close")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(child<QPushButton>("feedback.support")->text(), QString::fromLatin1(supportEmail));
    EXPECT_FALSE(QuilletTest::shown(child<QLabel>("feedback.notice"), view));
    EXPECT_FALSE(QuilletTest::shown(child<QWidget>("feedback.screenshot"), view));
    EXPECT_EQ(view->width(), FeedbackView::sheetWidth);
    // Never taller than the screen leaves room for (the offscreen screen is 600 high: 500).
    EXPECT_EQ(
        view->height(), std::min(FeedbackView::editingHeight, view->screen()->availableGeometry().height() - 100));

    // A second form on the same model must get its own identifier. It has no parent, so the
    // unique_ptr below has to free it.
    auto* other = std::make_unique<FeedbackView>(*model, FeedbackTopic::security, [] {}).release();
    std::unique_ptr<FeedbackView> owner(other);
    EXPECT_NE(other->requestID(), view->requestID());
}

// One action on a prepared draft, and whether it must start a new one.
struct DraftCase
{
    const char* name;
    std::function<void(FeedbackViewTest& test)> edit;
    bool newDraft;
};

class FeedbackDraft : public FeedbackViewTest, public testing::WithParamInterface<DraftCase>
{
};

// Without a service address Send prepares the message and stops there, so the draft can be watched alone.
TEST_P(FeedbackDraft, isReplacedOnlyByEditsOfWhatWouldBeSent)
{
    make();
    fill();
    view->send();
    ASSERT_TRUE(view->preparedPayload());
    // Read after sending, so it is the identifier the prepared payload carries.
    const UUID before = view->requestID();
    EXPECT_EQ(view->preparedPayload()->id(), lower(before));

    GetParam().edit(*this);
    // Identifier and payload have to change together: a new draft has a new identifier and no
    // payload, and an untouched one keeps both.
    EXPECT_EQ(view->requestID() != before, GetParam().newDraft);
    EXPECT_EQ(view->preparedPayload().has_value(), !GetParam().newDraft);
}

// The first four cases change content that would be sent. The others change only the display or
// the model, or send again, and must leave the draft alone. The lambdas take auto&, so the call to
// child needs the template keyword.
INSTANTIATE_TEST_SUITE_P(Edits,
    FeedbackDraft,
    testing::Values(DraftCase{"topic",
                        [](auto& test) { test.template child<QComboBox>("feedback.topic")->setCurrentIndex(2); }, true},
        DraftCase{"emailCharacter",
            [](auto& test) { test.template child<QLineEdit>("feedback.email")->insert(QStringLiteral("m")); }, true},
        DraftCase{"messageCharacter",
            [](auto& test) {
                // Appends a new paragraph, so the text grows by a line break and the mark.
                test.template child<QPlainTextEdit>("feedback.message")->appendPlainText(QStringLiteral("!"));
            },
            true},
        DraftCase{"includeDetails",
            [](auto& test) { test.template child<QCheckBox>("feedback.diagnostics")->setChecked(true); }, true},
        DraftCase{"expandPreview",
            [](auto& test) { test.template child<QToolButton>("feedback.previewToggle")->setChecked(true); }, false},
        DraftCase{"interfaceLanguage",
            [](auto& test) { test.folder.defaults.setString(UserDefaults::languageKey, QStringLiteral("es")); }, false},
        DraftCase{"storedJobs",
            [](auto& test) {
                StoredJob job;
                job.id = UUID::random();
                job.state = JobState::failed;
                // The jobs change behind the form's back, after the message was prepared, and that
                // must not count as an edit.
                QuilletTest::AppModelTestAccess(*test.model).setJobs({job});
            },
            false},
        DraftCase{"sendAgain", [](auto& test) { test.view->send(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A draft that must be refused before anything is sent, with the sentence that explains why.
struct RefusalCase
{
    const char* name;
    QString email;
    QString message;
    const char* notice;
};

class FeedbackRefusal : public FeedbackViewTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(FeedbackRefusal, showsTheSentenceAndContactsNothing)
{
    // The server is running and would confirm any message, so zero connections shows that the form
    // held back, not that sending failed.
    LoopbackHTTPSServer server(confirm);
    makeServed(server);
    fill(GetParam().email, GetParam().message);
    view->send();
    EXPECT_FALSE(view->busy());
    // The refusal comes before the payload is prepared, so there is nothing a later retry could
    // reuse.
    EXPECT_FALSE(view->preparedPayload());
    EXPECT_EQ(view->notice(), GetParam().notice);
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.notice"), QString::fromUtf8(GetParam().notice));
    server.stop();
    // Counted after the server has stopped, so no late connection can be missed.
    EXPECT_EQ(server.connectionCount(), 0u);
}

// With both fields empty the email sentence wins, so the email is checked first. "Too short" has 9
// characters, one below the minimum of 10.
INSTANTIATE_TEST_SUITE_P(Drafts,
    FeedbackRefusal,
    testing::Values(RefusalCase{"emptyFields", QString(), QString(), emailSentence},
        RefusalCase{
            "shortMessage", QStringLiteral("ana@quillet.example"), QStringLiteral("Too short"), messageSentence}),
    [](const auto& info) { return std::string(info.param.name); });

// Such a build can never send: the notice says so instead of asking to try again.
TEST_F(FeedbackViewTest, withoutAUsableServiceAddressSendSaysFeedbackIsUnavailableAndContactsNothing)
{
    LoopbackHTTPSServer server(confirm);
    for (const std::string& address : {std::string(), "http://127.0.0.1:" + std::to_string(server.port())}) {
        make(address, FeedbackTransport{.trustedCertificates = server.certificateFile()});
        fill();
        view->send();
        EXPECT_FALSE(view->busy()) << address;
        EXPECT_FALSE(view->sent()) << address;
        EXPECT_EQ(view->notice(), unavailableInThisBuildSentence) << address;
        EXPECT_EQ(QuilletTest::labelText(*view, "feedback.notice"), QString::fromUtf8(unavailableInThisBuildSentence));
    }
    // Without a support address there is nobody to write to either.
    supportAddress.clear();
    make();
    fill();
    view->send();
    EXPECT_EQ(view->notice(), "Feedback is unavailable in this build.");
    folder.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.notice").toStdString(),
        "Los comentarios no están disponibles en esta versión.");
    server.stop();
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(FeedbackViewTest, anAcceptedMessageShowsItsReferenceAndDone)
{
    LoopbackHTTPSServer server(confirm);
    makeServed(server);
    child<QCheckBox>("feedback.diagnostics")->setChecked(true);
    fill();
    // Taken after the checkbox and the texts, because each of those edits may replace the
    // identifier.
    const UUID id = view->requestID();
    sheet->show();

    // Send returns while the request is under way. Nothing before settled() runs the event loop,
    // so the checks in between see the busy form.
    view->send();
    // Busy: nothing can be edited, sent again or dismissed.
    EXPECT_TRUE(view->busy());
    EXPECT_FALSE(child<QPushButton>("feedback.send")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("feedback.close")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>("feedback.email")->isEnabled());
    EXPECT_FALSE(child<QPlainTextEdit>("feedback.message")->isEnabled());
    EXPECT_TRUE(QuilletTest::shown(child<QWidget>("feedback.progress"), view));
    // Escape and close are two different ways to end a dialog, and both have to be ignored while
    // busy.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet.get(), &escape);
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());

    ASSERT_TRUE(settled());
    EXPECT_TRUE(view->sent());
    EXPECT_FALSE(view->notice());
    // Clearing the message after success must not count as an edit, because the reference shown
    // below is this identifier.
    EXPECT_EQ(view->requestID(), id);
    EXPECT_TRUE(child<QPlainTextEdit>("feedback.message")->toPlainText().isEmpty());
    EXPECT_TRUE(QuilletTest::shown(child<QLabel>("feedback.sent"), view));
    EXPECT_FALSE(QuilletTest::shown(child<QWidget>("feedback.send"), view));
    EXPECT_EQ(
        QuilletTest::labelText(*view, "feedback.sent"), QStringLiteral("Thank you. Your message has been received."));
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.reference"), QString::fromStdString("Reference: " + lower(id)));
    EXPECT_EQ(child<QPushButton>("feedback.close")->text(), QStringLiteral("Done"));
    EXPECT_LE(view->height(), FeedbackView::sentHeight);

    server.stop();
    const auto requests = server.requests();
    // Exactly one request, although closing was tried twice in the meantime.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/feedback");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body.at("id"), lower(id));
    EXPECT_EQ(body.at("topic"), "problem");
    // The version comes from the settings in make, and is sent because the details box was ticked.
    EXPECT_EQ(body.at("diagnostics").at("appVersion"), "1.0.0");

    child<QPushButton>("feedback.close")->click();
    // The button only calls the callback given to the form; hiding the dialog is left to whoever
    // supplied it.
    EXPECT_EQ(dismissals, 1);
}

struct FailureCase
{
    const char* name;
    int status;
    const char* notice;
};

class FeedbackFailure : public FeedbackViewTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(FeedbackFailure, keepsTheDraftAndTheRetrySendsTheSameMessage)
{
    int replies = 0;
    LoopbackHTTPSServer server([&replies](const LoopbackHTTPSServer::Request& request) {
        // The counter is 0 for the first request, which gets the failure, and above 0 for later
        // ones, which are confirmed.
        if (replies++ > 0)
            return confirm(request);
        Reply reply;
        reply.status = GetParam().status;
        return reply;
    });
    makeServed(server);
    fill();
    const UUID id = view->requestID();

    view->send();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(view->sent());
    EXPECT_EQ(view->notice(), GetParam().notice);
    EXPECT_TRUE(child<QPushButton>("feedback.send")->isEnabled());
    EXPECT_EQ(view->requestID(), id);
    // After a failed delivery the payload is kept, unlike after a refused draft, and the retry
    // sends it again.
    ASSERT_TRUE(view->preparedPayload());
    EXPECT_EQ(child<QPlainTextEdit>("feedback.message")->toPlainText(),
        QStringLiteral("Resizing stops at the second image."));

    // Goes through the button, which also shows that it was enabled again and is connected to
    // sending.
    child<QPushButton>("feedback.send")->click();
    // The old notice disappears as soon as the retry starts, before any reply.
    EXPECT_FALSE(view->notice());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(view->sent());

    server.stop();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(idOf(requests[0]), lower(id));
    // Comparing whole bodies is stricter than comparing identifiers: the retry must not rebuild
    // the message with different content.
    EXPECT_EQ(requests[1].body, requests[0].body);
}

// Status 429 has a sentence of its own that asks the user to wait; 503 gets the general one.
INSTANTIATE_TEST_SUITE_P(Replies,
    FeedbackFailure,
    testing::Values(FailureCase{"serviceDown", 503, unavailableSentence},
        FailureCase{"rateLimited", 429, rateLimitedSentence}),
    [](const auto& info) { return std::string(info.param.name); });

// The secondary texts are drawn as the form is: greyed while a submission runs, in their normal colour again once
// it failed and the form can be edited.
TEST_F(FeedbackViewTest, secondaryTextsFollowTheFormsEnabledState)
{
    LoopbackHTTPSServer server([](const LoopbackHTTPSServer::Request&) {
        Reply reply;
        reply.status = 503;
        return reply;
    });
    makeServed(server);
    sheet->show();
    fill();
    const std::vector<const char*> names{"feedback.intro", "feedback.attachCaption", "feedback.privacy"};
    const auto drawn = [&](const char* name) { return child<QLabel>(name)->palette().color(QPalette::WindowText); };
    std::vector<QColor> enabled;
    for (const char* name : names)
        enabled.push_back(drawn(name));

    view->send();
    ASSERT_TRUE(view->busy());
    for (std::size_t index = 0; index < names.size(); ++index) {
        auto* label = child<QLabel>(names[index]);
        ASSERT_FALSE(label->isEnabled());
        QPalette parent = label->parentWidget()->palette();
        parent.setCurrentColorGroup(QPalette::Disabled);
        EXPECT_EQ(drawn(names[index]), Palette::secondaryForeground(parent)) << names[index];
    }
    ASSERT_TRUE(settled());
    ASSERT_TRUE(view->notice());
    for (std::size_t index = 0; index < names.size(); ++index) {
        EXPECT_TRUE(child<QLabel>(names[index])->isEnabled());
        EXPECT_EQ(drawn(names[index]), enabled[index]) << names[index];
    }
}

TEST_F(FeedbackViewTest, aRetryAfterAnEditSendsANewIdentifier)
{
    int replies = 0;
    LoopbackHTTPSServer server([&replies](const LoopbackHTTPSServer::Request& request) {
        if (replies++ > 0)
            return confirm(request);
        Reply reply;
        reply.status = 500;
        return reply;
    });
    makeServed(server);
    fill();
    view->send();
    ASSERT_TRUE(settled());
    // The edit falls between failure and retry, so the payload kept from the first attempt may not
    // be sent again.
    child<QPlainTextEdit>("feedback.message")->appendPlainText(QStringLiteral("Also the third."));
    view->send();
    ASSERT_TRUE(settled());
    server.stop();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(idOf(requests[1]), idOf(requests[0]));
    // The identifier that was sent is also the one the form still holds, so edit and delivery
    // agree.
    EXPECT_EQ(idOf(requests[1]), lower(view->requestID()));
}

TEST_F(FeedbackViewTest, showsItsTextsInSpanish)
{
    folder.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    make();
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.title"), QStringLiteral("Habla con Corvel’s Labs"));
    EXPECT_EQ(child<QPushButton>("feedback.send")->text(), QStringLiteral("Enviar"));
    EXPECT_EQ(child<QPushButton>("feedback.close")->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(child<QComboBox>("feedback.topic")->currentText(), QStringLiteral("Algo no funciona"));
    view->send();
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.notice"),
        QStringLiteral("Escribe una dirección de correo válida para que podamos responderte."));
    fill();
    view->send();
    EXPECT_EQ(view->preparedPayload()->language(), "es");
    EXPECT_EQ(QuilletTest::labelText(*view, "feedback.notice"),
        QStringLiteral("Los comentarios no están disponibles en esta versión. Escribe a help@quillet.example."));
}

TEST_F(FeedbackViewTest, anAcceptedScreenshotIsShownAndARefusedOneKeepsThePrevious)
{
    make();
    const auto png = file("shot.png", QuilletTest::ImageFixtures::png(300, 150));
    // Both files are PNG by name and content; this one, 20,000 pixels wide and 10 high, is the one
    // the form turns down.
    const auto wide = file("wide.png", QuilletTest::ImageFixtures::png(20'000, 10));

    // This only puts the question; nothing is attached until the fake panel is told what to
    // answer.
    view->chooseScreenshot();
    ASSERT_EQ(panels->requests.size(), 1u);
    EXPECT_EQ(panels->requests[0].allowedExtensions,
        QStringList({QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}));
    EXPECT_FALSE(panels->requests[0].allowsMultipleSelection);
    const UUID first = view->requestID();
    panels->choose({png});
    ASSERT_TRUE(view->attachment());
    EXPECT_EQ(view->attachment()->type(), "image/png");
    // An accepted screenshot is part of what would be sent, so it counts as an edit.
    EXPECT_NE(view->requestID(), first);
    auto* image = child<QLabel>("feedback.screenshot");
    EXPECT_TRUE(QuilletTest::shown(image, view));
    // The preview has to fit 240 × 100. A 300 × 150 picture that keeps its shape fits at 200 ×
    // 100, so the height is the limit. Device-independent sizes keep the check valid on scaled
    // screens.
    EXPECT_LE(image->pixmap().deviceIndependentSize().width(), 240);
    EXPECT_LE(image->pixmap().deviceIndependentSize().height(), 100);
    // A copy, to compare with after the form has dealt with the next choices.
    const FeedbackAttachment kept = *view->attachment();

    const UUID second = view->requestID();
    view->chooseScreenshot();
    panels->choose({wide});
    EXPECT_EQ(view->notice(), attachmentSentence);
    EXPECT_EQ(view->attachment(), kept);
    // A refused file changes nothing that would be sent, so the draft keeps its identifier and
    // shows only the notice.
    EXPECT_EQ(view->requestID(), second);

    view->chooseScreenshot();
    // An empty answer is a cancelled panel, which leaves both attachment and draft as they were.
    panels->answer(std::nullopt);
    EXPECT_EQ(view->requestID(), second);
    EXPECT_EQ(view->attachment(), kept);
    // Checked after an accepted, a refused and a cancelled choice, so all three paths are covered.
    EXPECT_TRUE(access->balanced());

    child<QPushButton>("feedback.removeScreenshot")->click();
    EXPECT_FALSE(view->attachment());
    // Removing the screenshot changes the message again, so another identifier is due.
    EXPECT_NE(view->requestID(), second);
    EXPECT_FALSE(QuilletTest::shown(image, view));
    // The notice stays until the next Send or accepted screenshot.
    EXPECT_EQ(view->notice(), attachmentSentence);
}

TEST_F(FeedbackViewTest, aSentScreenshotTravelsWithTheMessageAndIsClearedAfterwards)
{
    LoopbackHTTPSServer server(confirm);
    makeServed(server);
    // JPEG content under a .png name: the type has to come from the bytes, not from the extension.
    const auto jpeg = file("photo.png", QuilletTest::ImageFixtures::jpeg());
    view->chooseScreenshot();
    panels->choose({jpeg});
    fill();
    view->send();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(view->sent());
    EXPECT_FALSE(view->attachment());
    server.stop();
    ASSERT_EQ(server.requests().size(), 1u);
    const auto body = nlohmann::json::parse(server.requests()[0].body);
    // The file is sent under a general name with the extension of its real type, so the user's own
    // file name does not leave the computer.
    EXPECT_EQ(body.at("attachment").at("filename"), "Screenshot.jpg");
    EXPECT_EQ(body.at("attachment").at("type"), "image/jpeg");
}

TEST_F(FeedbackViewTest, contactOpensTheFormInTheMainWindowAndItsMessageReachesTheService)
{
    LoopbackHTTPSServer server(confirm);
    makeServed(server);
    // The window makes its own form on the same model, separate from the fixture's. As a local it
    // is gone before TearDown destroys the model.
    MainWindow window(*model, {}, standardScreens());
    window.show();
    model->contact(FeedbackTopic::help);
    // The sheet may appear only after contact has returned, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.feedbackSheet() != nullptr; }, patience));
    auto* form = window.feedbackSheet()->findChild<FeedbackView*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->topic(), FeedbackTopic::help);

    QuilletTest::expectedChild<QLineEdit>(*form, "feedback.email")->setText(QStringLiteral("ana@quillet.example"));
    QuilletTest::expectedChild<QPlainTextEdit>(*form, "feedback.message")
        ->setPlainText(QStringLiteral("How do I combine two PDFs?"));
    QuilletTest::expectedChild<QPushButton>(*form, "feedback.send")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->sent(); }, patience));

    QuilletTest::expectedChild<QPushButton>(*form, "feedback.close")->click();
    // Here the window supplies the dismissal, so Done really removes the sheet and clears the
    // topic in the model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.feedbackSheet() == nullptr; }, patience));
    EXPECT_FALSE(model->feedbackTopic());
    server.stop();
    // One request in all: the fixture's own form, open on the same model, has sent nothing.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body).at("topic"), "help");
}

} // namespace
