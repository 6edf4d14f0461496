#include "About/SupportView.h"

#include "Common/UserDefaults.h"
#include "Model/AppModel.h"

#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/ShellHarness.h"
#include "App/Support/WidgetLookup.h"

#include "Support/FeedbackTopic.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::ModelFolder;

namespace {

// The view keeps this English text as its status even when the interface is Spanish; the label
// alone shows the translation.
constexpr auto saveFailure = "The file could not be saved. Choose another location.";

// Reads in binary mode so that line endings are compared exactly as written. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream input(file, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

class SupportViewTest : public testing::Test
{
public:
    ModelFolder folder;
    // Shared with the model's services, so the test can inspect and answer the very requests that
    // the view makes.
    std::shared_ptr<QuilletTest::FakeFilePanels> panels = std::make_shared<QuilletTest::FakeFilePanels>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SupportView> view;
    int closes = 0;

    // The view was built on a reference to the model and therefore goes first.
    void TearDown() override
    {
        view.reset();
        model.reset();
    }

    // Fixes the version and build number so that the version line is predictable: "1.0.0" and "7"
    // become "Quillet 1.0.0 · 7". A test that calls this twice resets the view and then the model
    // in between, because replacing the model under a living view would leave it with a dead
    // reference.
    void make(const QString& supportEmail = {})
    {
        folder.settings.shortVersion = QStringLiteral("1.0.0");
        folder.settings.buildNumber = QStringLiteral("7");
        folder.settings.supportEmail = supportEmail;
        model = std::make_unique<AppModel>(folder.basicServices(panels));
        view = std::make_unique<SupportView>(*model, [this] { ++closes; });
    }

    // Works at either time: before make() it sets the starting language, afterwards it switches
    // the open pane.
    void spanish() { folder.defaults.setString(UserDefaults::languageKey, QStringLiteral("es")); }
    template <typename T> T* child(const char* name) { return QuilletTest::expectedChild<T>(*view, name); }
    QString label(const char* name) { return QuilletTest::labelText(*view, name); }
    // Visibility is asked relative to the pane, so a test need not put the pane on screen first.
    bool shown(const char* name) { return QuilletTest::shown(child<QWidget>(name), view.get()); }
};

TEST_F(SupportViewTest, showsTheVersionTheNotConfiguredUpdateNoteAndThePendingSupportAddress)
{
    make();
    EXPECT_EQ(label("support.title"), QStringLiteral("About & support"));
    EXPECT_EQ(label("support.version"), QStringLiteral("Quillet 1.0.0 · 7"));
    EXPECT_EQ(label("support.updates"),
        QStringLiteral("The update service is not configured for this development build. Signed update checks will "
                       "be available in the commercial release."));
    // The hidden parts exist from the start, which is why they can be looked up here before
    // anything has been opened, previewed or saved.
    EXPECT_FALSE(shown("support.checkForUpdates"));
    EXPECT_FALSE(shown("support.document"));
    EXPECT_FALSE(shown("support.previewText"));
    EXPECT_FALSE(shown("support.saveStatus"));
    EXPECT_FALSE(shown("support.mail"));
    EXPECT_TRUE(shown("support.pending"));
    EXPECT_EQ(view->width(), SupportView::paneWidth);
    child<QPushButton>("support.done")->click();
    EXPECT_EQ(closes, 1);
}

TEST_F(SupportViewTest, theVersionLineFallsBackToUnknownAndAnEmptyBuildNumber)
{
    // Needs no model or view. With default settings the version reads "Unknown" and the build
    // number stays empty, which leaves the separator and its trailing space at the end.
    EXPECT_EQ(SupportView::versionLine(BuildSettings{}), QStringLiteral("Quillet Unknown · "));
}

TEST_F(SupportViewTest, aValidSupportAddressBecomesTheLinkAndAnInvalidOneShowsThePendingNote)
{
    // The spaces around the address are dropped before it is judged and shown, as the button text
    // below has none.
    make(QStringLiteral(" help@quillet.example "));
    EXPECT_TRUE(shown("support.mail"));
    EXPECT_EQ(child<QPushButton>("support.mail")->text(), QStringLiteral("help@quillet.example"));
    EXPECT_FALSE(shown("support.pending"));

    // Same order as in TearDown, so that the second make() does not replace a model still in use.
    view.reset();
    model.reset();
    // A query part after an otherwise good address makes the whole text invalid; it is not cut off
    // to rescue the address.
    make(QStringLiteral("help@quillet.example?cc=other@quillet.example"));
    EXPECT_FALSE(shown("support.mail"));
    EXPECT_TRUE(shown("support.pending"));
}

struct DocumentCase
{
    const char* button;
    const char* language;
    const char* firstLine;
};

class SupportDocumentTest : public SupportViewTest, public testing::WithParamInterface<DocumentCase>
{
};

TEST_P(SupportDocumentTest, eachDocumentOpensInTheInterfaceLanguage)
{
    // English cases store nothing and so also rely on English being the language the fixture
    // starts with.
    if (std::string(GetParam().language) == "es")
        spanish();
    make();
    child<QPushButton>(GetParam().button)->click();
    EXPECT_TRUE(shown("support.document"));
    // Section 0 to 0 is the text before the first line break, which differs between the two
    // languages and so shows which file was loaded.
    EXPECT_EQ(view->document().section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(GetParam().firstLine));
    EXPECT_EQ(label("support.document"), view->document());
}

INSTANTIATE_TEST_SUITE_P(Documents,
    SupportDocumentTest,
    testing::Values(DocumentCase{"support.document.ReleaseNotes", "en", "Quillet release notes"},
        DocumentCase{"support.document.ReleaseNotes", "es", "Notas de la versión de Quillet"},
        DocumentCase{"support.document.Privacy", "en", "Quillet privacy"},
        DocumentCase{"support.document.Privacy", "es", "Privacidad de Quillet"},
        DocumentCase{"support.document.Terms", "en", "Quillet license terms"},
        DocumentCase{"support.document.Terms", "es", "Términos de la licencia de Quillet"},
        DocumentCase{"support.document.ThirdPartyNotices", "en", "Quillet third-party notices"},
        DocumentCase{"support.document.ThirdPartyNotices", "es", "Avisos de terceros de Quillet"}),
    [](const testing::TestParamInfo<DocumentCase>& info) {
        // Test names may not contain dots, so the prefix is cut off: "support.document.Privacy"
        // with "es" becomes "Privacy_es".
        return std::string(info.param.button).substr(std::string("support.document.").size()) + "_"
            + info.param.language;
    });

TEST_F(SupportViewTest, switchingTheLanguageReloadsTheDocumentAndRegeneratesThePreview)
{
    make();
    child<QPushButton>("support.document.Privacy")->click();
    child<QPushButton>("support.preview")->click();
    EXPECT_EQ(nlohmann::json::parse(view->notice().toStdString()).at("locale"), "en");
    // Nothing is clicked after this. The stored language alone must make the view load the
    // document again and build a new preview, and both must be ready when the call returns.
    spanish();
    EXPECT_TRUE(view->document().startsWith(QStringLiteral("Privacidad de Quillet")));
    EXPECT_EQ(nlohmann::json::parse(view->notice().toStdString()).at("locale"), "es");
    EXPECT_EQ(label("support.title"), QStringLiteral("Información y soporte"));
}

TEST_F(SupportViewTest, aMissingOrDamagedSpanishDocumentFallsBackToTheEnglishOneAndAMissingOneToNothing)
{
    QuilletTest::TemporaryDirectory documents;
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before they are loaded. Privacy has no Spanish version at all.
    std::ofstream(documents.path() / "Privacy.txt") << "Plain";
    std::ofstream(documents.path() / "Terms.txt") << "Plain terms";
    // The byte 0xFF cannot occur in UTF-8, so this Spanish file exists but cannot be decoded,
    // which must lead to the English one just as a missing file does.
    std::ofstream(documents.path() / "Terms-es.txt", std::ios::binary) << "Mal\xff";
    // Hides the fixture's member of the same name inside this test; make() below still uses the
    // member.
    const QString folder = QString::fromStdString(documents.path().string());
    EXPECT_EQ(SupportView::loadDocument(folder, QStringLiteral("Privacy"), "es"), QStringLiteral("Plain"));
    EXPECT_EQ(SupportView::loadDocument(folder, QStringLiteral("Terms"), "es"), QStringLiteral("Plain terms"));
    // With no English file either there is nothing left to fall back to, and the caller gets an
    // empty optional rather than an empty text.
    EXPECT_EQ(SupportView::loadDocument(folder, QStringLiteral("Notes"), "en"), std::nullopt);

    make();
    view->read(QStringLiteral("Missing"));
    // The view turns that missing result into a sentence for the reader.
    EXPECT_EQ(view->document(), QStringLiteral("This document could not be loaded."));
}

TEST_F(SupportViewTest, thePreviewIsTheSortedRecordAndSavingWritesItByteForByte)
{
    make();
    QuilletTest::modelState(*model).setJobs({QuilletTest::ShellHarness::jobIn(JobState::failed),
        QuilletTest::ShellHarness::jobIn(JobState::queued), QuilletTest::ShellHarness::jobIn(JobState::failed)});
    child<QPushButton>("support.preview")->click();
    EXPECT_TRUE(shown("support.previewText"));
    const std::string preview = view->notice().toStdString();
    const auto record = nlohmann::ordered_json::parse(preview);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string>{
            "appVersion", "architecture", "catalogCount", "locale", "osVersion", "schemaVersion", "taskCounts"}));
    EXPECT_EQ(record.at("taskCounts"), nlohmann::ordered_json::parse(R"({"failed":2,"queued":1})"));
    EXPECT_EQ(record.at("appVersion"), "1.0.0");
    // Slashes (this system's name has one: "GNU/Linux") keep the encoder's default escaping.
    const std::string osVersion = record.at("osVersion").get<std::string>();
    for (std::size_t at = preview.find('/'); at != std::string::npos; at = preview.find('/', at + 1))
        EXPECT_EQ(preview[at - 1], '\\') << preview;
    if (osVersion.find('/') != std::string::npos) {
        EXPECT_NE(preview.find("\\/"), std::string::npos) << preview;
    }

    child<QPushButton>("support.save")->click();
    ASSERT_EQ(panels->saveRequests.size(), 1u);
    EXPECT_EQ(panels->saveRequests[0].suggestedName, QStringLiteral("Quillet-diagnostics.json"));
    EXPECT_EQ(panels->saveRequests[0].allowedExtensions, QStringList{QStringLiteral("json")});
    const auto file = folder.root.path() / "Quillet-diagnostics.json";
    std::ofstream(file) << "older";
    panels->answerSave(file);
    EXPECT_EQ(contents(file), preview);
    EXPECT_EQ(label("support.saveStatus"), QStringLiteral("Saved. Nothing was sent online."));

    // A cancelled panel clears the previous status.
    child<QPushButton>("support.save")->click();
    panels->answerSave(std::nullopt);
    EXPECT_FALSE(shown("support.saveStatus"));
    EXPECT_EQ(view->saveStatus(), std::nullopt);
}

TEST_F(SupportViewTest, savingWhereNoFileCanBeWrittenShowsTheNoticeAndLeavesNothing)
{
    // With Spanish set, the stored status and the label differ, and the test can check each of
    // them.
    spanish();
    make();
    // A "folder" that is a file: no one, not even root, can write inside it.
    const auto blocker = folder.root.path() / "blocker";
    std::ofstream(blocker) << "kept";
    // Saving does not need the preview to have been opened first.
    child<QPushButton>("support.save")->click();
    panels->answerSave(blocker / "Quillet-diagnostics.json");
    EXPECT_EQ(view->saveStatus(), std::optional<std::string_view>(saveFailure));
    EXPECT_EQ(label("support.saveStatus"), QStringLiteral("No se ha podido guardar el archivo. Elige otra ubicación."));
    // The failed attempt must neither overwrite the blocking file nor turn it into a directory.
    EXPECT_EQ(contents(blocker), "kept");
    EXPECT_TRUE(std::filesystem::is_regular_file(blocker));
}

// Return is "Done" wherever the keyboard focus is in the pane, as in a sheet.
TEST_F(SupportViewTest, returnAnywhereInThePaneIsDone)
{
    make();
    view->show();
    view->activateWindow();
    // A widget gets the keyboard focus only in an active window, so the focus set below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* contact = child<QPushButton>("support.contact");
    contact->setFocus();
    // Sent to the focused contact button on purpose: the pane must take Return for Done before the
    // button can act on it.
    QTest::keyClick(contact, Qt::Key_Return);
    EXPECT_EQ(closes, 1);
    // Enter is a separate key code in Qt, the one on the numeric keypad, and has to work as well.
    QTest::keyClick(view.get(), Qt::Key_Enter);
    EXPECT_EQ(closes, 2);
    // Shows that the contact button was not pressed along the way, as a press would have set a
    // topic.
    EXPECT_EQ(model->feedbackTopic(), std::nullopt);
}

TEST_F(SupportViewTest, theContactButtonsOpenTheFeedbackSheetOnTheirTopicAndThePaneStays)
{
    make();
    // Set beforehand so that the last expectation can tell a pane that stays open from one that
    // was never open.
    model->setShowSupport(true);
    child<QPushButton>("support.contact")->click();
    EXPECT_EQ(model->feedbackTopic(), FeedbackTopic::help);
    // Clicked while the first topic is still set: the new topic simply replaces it.
    child<QPushButton>("support.feedback")->click();
    EXPECT_EQ(model->feedbackTopic(), FeedbackTopic::feedback);
    EXPECT_TRUE(model->showSupport());
}

TEST_F(SupportViewTest, aScreenshotInEachLanguageIsKeptAsAnArtifact)
{
    make(QStringLiteral("help@quillet.example"));
    const std::filesystem::path artifacts = QUILLET_TEST_ARTIFACTS;
    std::filesystem::create_directories(artifacts);
    // One view serves both languages, so the second picture also shows the result of a live
    // switch.
    for (const char* language : {"en", "es"}) {
        folder.defaults.setString(UserDefaults::languageKey, QString::fromLatin1(language));
        view->read(QStringLiteral("Privacy"));
        view->previewDiagnostics();
        // Text lengths differ between languages and the pane has just been filled, so it is
        // resized before it is grabbed.
        view->adjustSize();
        const auto file = artifacts / ("support-pane-" + std::string(language) + ".png");
        EXPECT_TRUE(view->grab().save(QString::fromStdString(file.string()))) << file;
    }
}

} // namespace
