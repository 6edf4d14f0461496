/*
 * Operates a real SetupWindow through widgets looked up by object name, and checks what it shows
 * against its SetupController. Each window is declared after its controller, so it is destroyed
 * first and never refers to a dead one. Clicks and key presses travel from the window to the
 * controller, and the fixture's records show which prompts, questions and quits came out at the
 * other end. The tests cover install mode, uninstall mode, the busy state, failure, completion and
 * the Spanish texts.
 */
#include "Setup/SetupWindow.h"

#include "Installer/SetupFixture.h"

#include "Catalog/Localization.h"
#include "Setup/SetupController.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

// GoogleTest creates a new object for each test, so the home folder, the key and the recorded
// questions are never shared between tests.
class SetupWindowTest : public testing::Test, public SetupFixture
{
protected:
    template <typename Widget> Widget* find(const SetupWindow& window, const char* name)
    {
        // The search goes through the whole widget tree and needs both the type and the object
        // name to match. ASSERT_NE cannot be used in a function that returns a value, so a missing
        // widget is recorded as a failure and null goes back to the caller.
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Shown as the window would be: visible and not hidden by a hidden parent.
    bool shown(const SetupWindow& window, const char* name)
    {
        auto* widget = find<QWidget>(window, name);
        // isVisibleTo asks whether the widget would be visible if the window were shown, so the
        // answer does not depend on the window really being on screen.
        return widget && widget->isVisibleTo(&window);
    }
    // Starts the action with the main button, as the user would, and waits for its end.
    bool performIn(SetupWindow& window, const SetupController& controller)
    {
        // click() runs the connected slots before it returns, so the action has begun by the time
        // the wait starts. Otherwise a controller that is not yet busy would end the wait at once.
        find<QPushButton>(window, "setup.perform")->click();
        return QTest::qWaitFor([&controller] { return !controller.busy(); }, 20'000);
    }
    QString textOf(const SetupWindow& window, const char* name)
    {
        // Labels are judged by their text, buttons by their accessible name, which is what
        // assistive technology reads. A name that fits neither is a test failure and gives an
        // empty string.
        if (auto* label = window.findChild<QLabel*>(QString::fromLatin1(name)))
            return label->text();
        if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name)))
            return button->accessibleName();
        ADD_FAILURE() << name;
        return {};
    }
};

TEST_F(SetupWindowTest, installModeShowsTheVersionTheLocationAndItsTwoButtons)
{
    // The local variable already hides the fixture's method of the same name inside its own
    // initializer, so the call needs this->.
    auto controller = this->controller(download("2"));
    SetupWindow window(*controller);
    window.show();
    // The marker is "2" while the version defaults to "2.5", so the title must come from the
    // bundle's version.
    EXPECT_EQ(textOf(window, "setup.title"), QStringLiteral("Quillet 2.5"));
    EXPECT_TRUE(shown(window, "setup.locationBox"));
    EXPECT_FALSE(shown(window, "setup.removeData"));
    EXPECT_FALSE(shown(window, "setup.notice"));
    EXPECT_FALSE(shown(window, "setup.progress"));
    EXPECT_FALSE(shown(window, "setup.done"));
    EXPECT_EQ(textOf(window, "setup.perform"), QStringLiteral("Install & Open"));
    find<QPushButton>(window, "setup.personal")->click();
    // The personal folder lies inside the fixture's home, and the home part of the path is
    // shortened to a tilde.
    EXPECT_EQ(textOf(window, "setup.location"), QStringLiteral("~/Applications"));

    // This folder lies outside the home, so its path is shown in full. Nothing is installed there;
    // the test only follows the choice from the chooser to the label.
    chosenFolder = QStringLiteral("/srv/apps");
    find<QPushButton>(window, "setup.change")->click();
    EXPECT_EQ(prompts, std::vector<QString>{QStringLiteral("Choose folder")});
    EXPECT_EQ(textOf(window, "setup.location"), QStringLiteral("/srv/apps"));
}

TEST_F(SetupWindowTest, aCopyWithoutVersionIsTitledOneZeroZero)
{
    auto controller = this->controller(download("2", ""));
    SetupWindow window(*controller);
    EXPECT_EQ(textOf(window, "setup.title"), QStringLiteral("Quillet 1.0.0"));
}

TEST_F(SetupWindowTest, uninstallModeShowsTheDataToggleAndNoLocation)
{
    install("2");
    // The setup copy nested inside the installed application puts the controller in uninstall
    // mode. It exists only after install has run, so the order of these lines matters.
    auto controller = this->controller(installed() / "Contents/Helpers/Quillet Setup.app");
    SetupWindow window(*controller);
    window.show();
    EXPECT_EQ(textOf(window, "setup.title"), QStringLiteral("Uninstall Quillet"));
    EXPECT_FALSE(shown(window, "setup.locationBox"));
    EXPECT_FALSE(shown(window, "setup.personal"));
    EXPECT_EQ(textOf(window, "setup.perform"), QStringLiteral("Uninstall Quillet"));
    find<QCheckBox>(window, "setup.removeData")->click();
    EXPECT_TRUE(controller->removeData());
}

TEST_F(SetupWindowTest, everyControlIsDisabledWhileAnActionRuns)
{
    // An installed copy is needed for the controller to ask about an update. That question is the
    // moment at which the widgets are inspected.
    install("1");
    auto controller = this->controller(download("2"));
    // Selects the folder where install put version 1. The update question depends on finding that
    // copy.
    controller->usePersonalApplications();
    SetupWindow window(*controller);
    window.show();
    std::vector<std::string> enabledWhileBusy;
    bool progressShown = false;
    // The callback refers to local variables and is stored in the fixture, so it may run only
    // while this test body is active. It collects its findings, and the expectations follow once
    // the action has ended.
    duringQuestion = [&] {
        for (const char* name : {"setup.perform", "setup.cancel", "setup.change", "setup.personal", "setup.help"})
            if (find<QWidget>(window, name)->isEnabled())
                enabledWhileBusy.push_back(name);
        progressShown = shown(window, "setup.progress");
    };
    // Declining ends the action without installing, so the window must return to its idle state
    // with the main button enabled.
    updateAnswer = false;
    ASSERT_TRUE(performIn(window, *controller));
    // Proves that the callback ran. Without this check, an empty list of enabled widgets could
    // also mean that nobody looked.
    EXPECT_EQ(questions.size(), 1U);
    // The message is built only when the expectation fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(enabledWhileBusy.empty()) << enabledWhileBusy.front();
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(find<QPushButton>(window, "setup.perform")->isEnabled());
    EXPECT_FALSE(shown(window, "setup.progress"));
}

TEST_F(SetupWindowTest, aFailureShowsItsNoticeAndTheMainButtonStaysEnabled)
{
    // Occupies the target path with a bundle of another identifier, which the controller must
    // refuse to replace.
    writeBundle(installed(), "org.example.Other", "foreign");
    auto controller = this->controller(download("2"));
    controller->usePersonalApplications();
    SetupWindow window(*controller);
    window.show();
    // performIn reports that the action ended, not that it succeeded, so it is true for this
    // refused installation too.
    ASSERT_TRUE(performIn(window, *controller));
    EXPECT_TRUE(shown(window, "setup.notice"));
    EXPECT_EQ(textOf(window, "setup.notice"),
        QStringLiteral(
            "Another item named Quillet.app is already here. It has been left untouched. Choose a different folder."));
    EXPECT_TRUE(find<QPushButton>(window, "setup.perform")->isEnabled());
}

TEST_F(SetupWindowTest, afterInstallingOnlyHelpAndDoneRemainAndReturnQuits)
{
    auto controller = this->controller(download("2"));
    controller->usePersonalApplications();
    SetupWindow window(*controller);
    window.show();
    ASSERT_TRUE(performIn(window, *controller));
    EXPECT_EQ(textOf(window, "setup.complete"), QStringLiteral("Quillet is installed."));
    EXPECT_TRUE(shown(window, "setup.done"));
    EXPECT_TRUE(shown(window, "setup.help"));
    for (const char* name : {"setup.perform", "setup.cancel", "setup.locationBox", "setup.progress"})
        EXPECT_FALSE(shown(window, name)) << name;
    // The key goes to the window and not to the Done button, so this checks that Return leads to
    // the quit callback whatever has the focus inside the window.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(quits, 1);
}

TEST_F(SetupWindowTest, escapeQuitsBeforeAnAction)
{
    auto controller = this->controller(download("2"));
    SetupWindow window(*controller);
    window.show();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(quits, 1);
}

TEST_F(SetupWindowTest, everyTextIsShownInSpanish)
{
    install("2");
    // Fixes the language to Spanish, so the result does not depend on the settings of the machine
    // that runs the tests.
    const Translator spanish = [](std::string_view english) { return Quillet::L10n::text(english, "es"); };
    // The marker differs from that of the installed copy, so this download gets build and download
    // folders of its own. Both windows then exist together, one in each mode.
    auto installing = this->controller(download("3"), spanish);
    SetupWindow installWindow(*installing);
    auto removing = this->controller(installed() / "Contents/Helpers/Quillet Setup.app", spanish);
    SetupWindow removeWindow(*removing);
    EXPECT_EQ(textOf(installWindow, "setup.perform"), QStringLiteral("Instalar y abrir"));
    EXPECT_EQ(textOf(removeWindow, "setup.title"), QStringLiteral("Desinstalar Quillet"));
    // Every text of the window and the controller has an entry of its own.
    for (const char* english :
        {"Choose folder", "Update the existing Quillet app?",
            "Your settings, recipes and results will be kept. Quillet will close during installation.",
            "Update Quillet", "Cancel",
            "Finish or cancel running tasks in Quillet, then try again. Nothing has been removed.",
            "Quillet was moved to Trash, but some local settings could not be removed. Your exported files are "
            "unchanged. Contact help@quillet.example for help.",
            "Quillet was moved to Trash, but some local settings could not be removed. Your exported files are "
            "unchanged.",
            "Quillet is installed, but the temporary folder .Quillet-install-X beside it could not be removed. You can "
            "move it to Trash.",
            "Quillet is installed but could not be opened. Open it from your applications menu.", "Uninstall Quillet",
            "Quillet has been moved to Trash.", "Quillet is installed.",
            "Your original files and exported results are unchanged.", "Your files stay on this computer.",
            "Quillet will close and move to Trash. Your original files and exported results will stay where you "
            "saved them.",
            "Also remove settings, history and saved recipes", "Removed local data is moved to Trash.",
            "Your local toolkit for PDFs, images, files and more.",
            "Choose Install & Open. We\u2019ll put Quillet in Applications and open it for you.", "Install location",
            "Change…", "Install just for my account", "Get help", "Done", "Install & Open"})
        EXPECT_NE(Quillet::L10n::text(english, "es"), english) << english;
}

} // namespace
