#include "App/Support/AppModelTestAccess.h"
#include "Shell/MessageBoxQuitAlert.h"
#include "Shell/QuilletApplication.h"

#include "App/Support/ShellHarness.h"
#include "Common/InterfaceText.h"
#include "Components/ControlStyle.h"
#include "Components/Palette.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>

using namespace Quillet;
using QuilletTest::modelState;
using Command = QuilletApplication::Command;
using QuilletTest::ShellHarness;

namespace {

// Answers as told and records what it was asked; `whileOpen` runs inside the question, as a modal loop would.
struct AlertScript
{
    // A test that sets nothing gets the answer that leaves the jobs alone.
    QuitAlert::Answer answer = QuitAlert::Answer::keepQuillet;
    // One entry per question, oldest first. An empty list shows that a quit was decided without
    // asking.
    std::vector<QuitAlert::Texts> asked;
    // Empty unless a test sets it, so ask() checks before calling: calling an empty std::function
    // throws std::bad_function_call.
    std::function<void()> whileOpen;
};

// Takes the place of the message box without opening a window. The program owns the alert, so
// everything a test needs to reach afterwards lives in the shared script instead.
class FakeQuitAlert final : public QuitAlert
{
public:
    explicit FakeQuitAlert(std::shared_ptr<AlertScript> script) : m_script(std::move(script)) { }

    Answer ask(QWidget*, const Texts& texts) override
    {
        // Recorded before whileOpen runs, so a test can see the question while it is still open,
        // and a second question asked from inside it would add a second entry.
        m_script->asked.push_back(texts);
        if (m_script->whileOpen)
            m_script->whileOpen();
        // Read last, so whileOpen can still change the answer.
        return m_script->answer;
    }

private:
    // Shared with the fixture: the program takes the alert by unique_ptr, and the script must stay
    // readable from the test.
    std::shared_ptr<AlertScript> m_script;
};

// Each test gets a fresh harness and program. The members are declared in order of dependence: the
// program uses the harness's services, so it must never outlive the harness.
class Application : public testing::Test
{
protected:
    ShellHarness harness;
    std::shared_ptr<AlertScript> alert = std::make_shared<AlertScript>();
    std::unique_ptr<QuilletApplication> app;

    void SetUp() override
    {
        // The test's own QApplication must outlive every window the tests close.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // The stored defaults are still untouched here. A test that needs a setting in place
        // before the program starts has to build its own QuilletApplication, as the start tests
        // below do.
        app = std::make_unique<QuilletApplication>(harness.services(), std::make_unique<FakeQuitAlert>(alert));
    }

    void TearDown() override
    {
        // Order matters: jobs that a test left held are let go first, then the program is
        // destroyed while the harness whose services it uses still exists.
        harness.latch.releaseAll();
        app.reset();
    }

    AppModel& model() { return app->model(); }

    // Runs the event loop until the condition holds or the harness's patience runs out, and
    // returns false in the second case. The condition is called repeatedly, so it must bear being
    // evaluated many times; several callers use that to store a found widget in an outer variable.
    bool settles(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, ShellHarness::patience); }

    // One running job (waiting for the test) and one queued behind it.
    std::pair<UUID, UUID> runningAndQueued()
    {
        const UUID running = ShellHarness::queue(model(), harness.inputs, "running");
        // The second job is added only after the latch reports the first as started, which settles
        // which of the two runs and which waits. The count must be exactly 1, so this expects a
        // harness in which no job has started yet.
        EXPECT_TRUE(settles([&] { return harness.latch.started().size() == 1; }));
        const UUID queued = ShellHarness::queue(model(), harness.inputs, "queued");
        // These are EXPECT and not ASSERT because a fatal assertion returns without a value, which
        // a function returning a pair does not allow.
        EXPECT_EQ(ShellHarness::stateOf(model(), running), JobState::running);
        EXPECT_EQ(ShellHarness::stateOf(model(), queued), JobState::queued);
        return {running, queued};
    }
};

// The quit guard

enum class Route { quitCommand, windowClose, terminationSignal, sessionEnd };

// Supplies the suffix of each parameterized test name, so the names must be unique and hold only
// letters, digits or underscores. The switch has no default, which lets the compiler warn when a
// new Route has no name.
const char* nameOf(Route route)
{
    switch (route) {
    case Route::quitCommand:
        return "quitCommand";
    case Route::windowClose:
        return "windowClose";
    case Route::terminationSignal:
        return "terminationSignal";
    case Route::sessionEnd:
        return "sessionEnd";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Every TEST_P on this fixture runs once per Route with the same expectations, so the four ways
// out must share one behavior. Two of the routes also give their caller an answer, kept in
// windowClosed and sessionEnds.
class QuitRoute : public Application, public testing::WithParamInterface<Route>
{
protected:
    // Takes the route and spins the event loop until the request has been handled.
    void attempt()
    {
        // Counts are compared with their values from before the request because a test may call
        // this twice. In the cancel test the second attempt starts with one question asked and no
        // approval, so it must wait for a second question or a first approval.
        const auto askedBefore = alert->asked.size();
        const auto approvedBefore = approved->count();
        switch (GetParam()) {
        case Route::quitCommand:
            app->action(Command::quit)->trigger();
            break;
        case Route::windowClose:
            // QWidget::close() returns false when the window refuses the close event, which is how
            // a kept program shows on this route.
            windowClosed = app->window().close();
            break;
        case Route::terminationSignal:
            // The only route that needs a wait: the request is handled on a later turn of the
            // event loop, after raise() has returned.
            ASSERT_EQ(std::raise(SIGTERM), 0);
            ASSERT_TRUE(
                settles([&] { return alert->asked.size() > askedBefore || approved->count() > approvedBefore; }));
            break;
        case Route::sessionEnd:
            // The argument says whether the question may be shown; the answer without that
            // permission has its own test below.
            sessionEnds = app->sessionMayEnd(true);
            break;
        }
    }

    void SetUp() override
    {
        // The base creates the program, which the lines below use.
        Application::SetUp();
        // Must be in place before a test raises SIGTERM, whose default action would end the test
        // process.
        ASSERT_TRUE(app->watchTerminationSignal());
        approved = std::make_unique<QSignalSpy>(app.get(), &QuilletApplication::quitApproved);
        app->window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
    }

    // Held by pointer because the spy can only be built once the program exists.
    std::unique_ptr<QSignalSpy> approved;
    // Stays empty on the routes that do not set it. An empty optional equals neither true nor
    // false, so the checks also fail if the route never gave an answer.
    std::optional<bool> windowClosed;
    std::optional<bool> sessionEnds;
};

TEST_P(QuitRoute, quitsAtOnceWhileNoJobIsQueuedOrRunning)
{
    // The list holds only ended jobs, not none, so the guard has to look at their states and not
    // just at whether the list is empty.
    modelState(model()).setJobs({ShellHarness::jobIn(JobState::succeeded), ShellHarness::jobIn(JobState::canceled)});
    attempt();
    EXPECT_EQ(approved->count(), 1);
    EXPECT_TRUE(alert->asked.empty());
    if (GetParam() == Route::windowClose) {
        EXPECT_EQ(windowClosed, true);
    }
    if (GetParam() == Route::sessionEnd) {
        EXPECT_EQ(sessionEnds, true);
    }
}

TEST_P(QuitRoute, keepQuilletChangesNothing)
{
    const auto [running, queued] = runningAndQueued();
    // Kept as a value from before the request, to be compared with the whole list afterwards.
    const auto before = model().jobs();
    alert->answer = QuitAlert::Answer::keepQuillet;

    attempt();

    ASSERT_EQ(alert->asked.size(), 1u);
    const auto& texts = alert->asked.front();
    EXPECT_EQ(texts.message, QStringLiteral("A task is still running"));
    EXPECT_EQ(texts.details,
        QStringLiteral("Cancel the task and wait for cleanup before quitting. Your original files are unchanged."));
    EXPECT_EQ(texts.keep, QStringLiteral("Keep Quillet"));
    EXPECT_EQ(texts.cancel, QStringLiteral("Cancel task"));
    EXPECT_EQ(approved->count(), 0);
    EXPECT_TRUE(app->window().isVisible());
    if (GetParam() == Route::windowClose) {
        EXPECT_EQ(windowClosed, false);
    }
    if (GetParam() == Route::sessionEnd) {
        EXPECT_EQ(sessionEnds, false);
    }
    // One more turn of the event loop, so that a cancellation posted during the request would
    // arrive before the jobs are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(model().jobs(), before);
    EXPECT_EQ(model().activeJobID(), running);
}

TEST_P(QuitRoute, cancelTaskCancelsEveryJobAndStillDoesNotQuit)
{
    const auto [running, queued] = runningAndQueued();
    alert->answer = QuitAlert::Answer::cancelTask;

    attempt();

    EXPECT_EQ(alert->asked.size(), 1u);
    EXPECT_EQ(ShellHarness::stateOf(model(), queued), JobState::canceled);
    ASSERT_TRUE(
        settles([&, running = running] { return ShellHarness::stateOf(model(), running) == JobState::canceled; }));
    EXPECT_FALSE(model().hasActiveJobs());
    EXPECT_EQ(approved->count(), 0);
    EXPECT_TRUE(app->window().isVisible());

    // Once the jobs have ended, the same route quits.
    attempt();
    EXPECT_EQ(approved->count(), 1);
    EXPECT_EQ(alert->asked.size(), 1u);
}

// The last argument turns each route into a name, giving tests such as
// Routes/QuitRoute.keepQuilletChangesNothing/windowClose.
INSTANTIATE_TEST_SUITE_P(Routes,
    QuitRoute,
    testing::Values(Route::quitCommand, Route::windowClose, Route::terminationSignal, Route::sessionEnd),
    [](const auto& info) { return std::string(nameOf(info.param)); });

TEST_F(Application, aSessionThatMayNotAskEndsOnlyWithoutActiveJobs)
{
    // The same call is made without and then with active jobs: without permission to ask, active
    // jobs alone turn the answer from yes to no, and they are left running.
    EXPECT_TRUE(app->sessionMayEnd(false));
    runningAndQueued();
    EXPECT_FALSE(app->sessionMayEnd(false));
    EXPECT_TRUE(alert->asked.empty());
    EXPECT_TRUE(model().hasActiveJobs());
}

TEST_F(Application, aSecondTerminationWhileTheAlertIsOpenChangesNothing)
{
    ASSERT_TRUE(app->watchTerminationSignal());
    QSignalSpy approved(app.get(), &QuilletApplication::quitApproved);
    runningAndQueued();
    // The byte is in the pipe once raise returns; one turn of the event loop inside the alert delivers it.
    alert->whileOpen = [] {
        // Raised from inside ask(), while the first request has no answer yet. If the second
        // signal opened another question, the script would hold two entries.
        std::raise(SIGTERM);
        QCoreApplication::processEvents();
    };
    std::raise(SIGTERM);
    ASSERT_TRUE(settles([&] { return !alert->asked.empty(); }));
    // Gives a request left over from the second signal a chance to be handled before the counts
    // are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(alert->asked.size(), 1u);
    EXPECT_EQ(approved.count(), 0);
    EXPECT_TRUE(model().hasActiveJobs());
}

// The real alert

class MessageBoxAlert : public testing::Test
{
protected:
    // Filled in the order message, details, keep, cancel.
    const QuitAlert::Texts texts{QStringLiteral("A task is still running"), QStringLiteral("Details"),
        QStringLiteral("Keep Quillet"), QStringLiteral("Cancel task")};
    MessageBoxQuitAlert alert;

    // Acts on the alert once it is up, from inside its modal loop.
    QuitAlert::Answer askAnd(std::function<void(QMessageBox&)> act)
    {
        // Scheduled before ask(), which blocks until the box is answered. The zero timer fires
        // once the box's own event loop runs, when the box is the active modal widget.
        QTimer::singleShot(0, [act = std::move(act)] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            act(*box);
        });
        return alert.ask(nullptr, texts);
    }
};

TEST_F(MessageBoxAlert, escapeKeepsQuillet)
{
    // Escape presses whichever button the box treats as its escape button, so this pins that
    // choice to the harmless answer.
    EXPECT_EQ(askAnd([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }), QuitAlert::Answer::keepQuillet);
}

TEST_F(MessageBoxAlert, returnChoosesTheDefaultKeepQuillet)
{
    // The texts are checked inside the callback because the box is open only while ask() is
    // running.
    EXPECT_EQ(askAnd([](QMessageBox& box) {
        EXPECT_EQ(box.defaultButton()->objectName(), QStringLiteral("quit.keep"));
        EXPECT_EQ(box.text(), QStringLiteral("A task is still running"));
        EXPECT_EQ(box.informativeText(), QStringLiteral("Details"));
        QTest::keyClick(&box, Qt::Key_Return);
    }),
        QuitAlert::Answer::keepQuillet);
}

TEST_F(MessageBoxAlert, cancelTaskIsTheOtherAnswer)
{
    EXPECT_EQ(askAnd([](QMessageBox& box) {
        // Found by object name, which does not depend on the language of the button's text.
        auto* cancel = box.findChild<QPushButton*>(QStringLiteral("quit.cancelTask"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel task"));
        cancel->click();
    }),
        QuitAlert::Answer::cancelTask);
}

// Menus

TEST_F(Application, taskCommandsFollowTheWorkspace)
{
    // Reads all four flags in one go, so settles() waits until the whole combination holds and not
    // until each flag has been right at some moment.
    const auto enabled = [&] {
        return std::array{app->action(Command::addFiles)->isEnabled(), app->action(Command::runTask)->isEnabled(),
            app->action(Command::cancelTask)->isEnabled(), app->action(Command::uninstall)->isEnabled()};
    };
    using Flags = std::array<bool, 4>;
    // Add Files…, Run Task, Cancel Task, Uninstall Quillet…
    EXPECT_EQ(enabled(), (Flags{false, false, false, true}));

    modelState(model()).setWorkflow(WorkflowCatalog::definition(WorkflowID::checksum));
    EXPECT_TRUE(settles([&] { return enabled() == Flags{true, false, false, true}; }));

    const auto input = harness.inputs / "ready.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it becomes an input.
    std::ofstream(input) << "ready";
    ShellHarness::prepareRun(model(), input, harness.destination);
    EXPECT_TRUE(settles([&] { return enabled() == Flags{true, true, false, true}; }));

    // The job shown in the workspace runs.
    ShellHarness::queue(model(), harness.inputs, "shown", true);
    EXPECT_TRUE(model().isRunning());
    // Compared with the ready workspace, all four flags flip: a running job blocks adding, running
    // and uninstalling, and only now is there something to cancel.
    EXPECT_TRUE(settles([&] { return enabled() == Flags{false, false, true, false}; }));

    app->action(Command::cancelTask)->trigger();
    EXPECT_TRUE(settles([&] { return !model().hasActiveJobs(); }));
    // Canceling leaves the input and destination in the workspace, so Run Task comes back without
    // preparing them again.
    EXPECT_TRUE(settles([&] { return enabled() == Flags{true, true, false, true}; }));
}

TEST_F(Application, uninstallIsOffWhileAnyJobIsQueued)
{
    modelState(model()).setJobs({ShellHarness::jobIn(JobState::queued)});
    EXPECT_TRUE(settles([&] { return !app->action(Command::uninstall)->isEnabled(); }));
    // Triggered although disabled: nothing may reach the launcher, and the turn of the event loop
    // gives a delayed launch time to show up.
    app->action(Command::uninstall)->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(harness.launcher.opened.isEmpty());

    // A failed job has ended, so it no longer holds the command back even though it is still
    // listed.
    modelState(model()).setJobs({ShellHarness::jobIn(JobState::failed)});
    EXPECT_TRUE(settles([&] { return app->action(Command::uninstall)->isEnabled(); }));
    app->action(Command::uninstall)->trigger();
    EXPECT_EQ(
        harness.launcher.opened, QStringList{QStringLiteral("/opt/Quillet.app/Contents/Helpers/Quillet Setup.app")});
}

// The absence of an alert cannot be waited for, so the test waits for a marker that comes after
// the launcher's answer and then looks.
TEST_F(Application, anUninstallerThatStartsLeavesNoAlert)
{
    app->action(Command::uninstall)->trigger();
    EXPECT_EQ(
        harness.launcher.opened, QStringList{QStringLiteral("/opt/Quillet.app/Contents/Helpers/Quillet Setup.app")});
    // The launcher answers on a later turn of the event loop; a timer started after it fires after it.
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    ASSERT_TRUE(settles([&] { return answered; }));
    EXPECT_EQ(app->window().findChild<QMessageBox*>(QStringLiteral("uninstall.failure")), nullptr);
    EXPECT_FALSE(model().errorMessage());
}

TEST_F(Application, anUninstallerThatCannotStartSaysSoInAnAlert)
{
    // Makes the harness's launcher report failure. The language is switched as well, so the
    // expected text also proves that the alert is translated.
    harness.launcher.opens = false;
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    app->action(Command::uninstall)->trigger();
    // Hides the fixture's member of the same name, the quit script, which plays no part here.
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(
        settles([&] { return (alert = app->window().findChild<QMessageBox*>(QStringLiteral("uninstall.failure"))); }));
    EXPECT_EQ(alert->text(),
        QStringLiteral("No se ha podido abrir el desinstalador. Sal de Quillet y muévelo a la papelera."));
    // Plain text keeps Qt from guessing that the message is rich text and interpreting markup in
    // it.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    alert->close();
}

TEST_F(Application, runTaskQueuesTheWorkspace)
{
    const auto input = harness.inputs / "run.txt";
    std::ofstream(input) << "run";
    ShellHarness::prepareRun(model(), input, harness.destination);
    ASSERT_TRUE(settles([&] { return app->action(Command::runTask)->isEnabled(); }));
    app->action(Command::runTask)->trigger();
    // Read straight after the trigger: the job must be in the list by the time the command
    // returns.
    ASSERT_EQ(model().jobs().size(), 1u);
    EXPECT_TRUE(model().isRunning());
}

// One row per menu command: the action to trigger and the state of the model that proves it
// worked.
struct CommandCase
{
    const char* name;
    Command command;
    // Evaluated right after trigger() with no wait, so it can only test what the command changes
    // immediately.
    std::function<bool(const AppModel&)> done;
};

// Joins the fixture with the row, so each command runs as its own test on a fresh program.
class MenuCommand : public Application, public testing::WithParamInterface<CommandCase>
{
};

TEST_P(MenuCommand, actsOnTheModel)
{
    const auto& row = GetParam();
    // From a workspace, so navigation visibly leaves it.
    modelState(model()).setWorkflow(WorkflowCatalog::definition(WorkflowID::mergePDF));
    // For the recipes row the section already matches, so that check rests on the workflow being
    // cleared. The other navigation rows have to change both.
    modelState(model()).setSection(AppSection::recipes);
    // The sheet starts open only for the two commands whose checks want it closed. For the
    // settings row it starts closed, so its opening is a real change.
    model().setShowSettings(row.command == Command::contactSupport || row.command == Command::sendFeedback);
    app->action(row.command)->trigger();
    EXPECT_TRUE(row.done(model()));
    EXPECT_TRUE(app->action(row.command)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Commands,
    MenuCommand,
    testing::Values(CommandCase{"about", Command::about, [](const AppModel& model) { return model.showSupport(); }},
        CommandCase{"settings", Command::settings, [](const AppModel& model) { return model.showSettings(); }},
        CommandCase{"home", Command::home,
            [](const AppModel& model) { return model.section() == AppSection::home && !model.workflow(); }},
        CommandCase{"explore", Command::explore,
            [](const AppModel& model) { return model.section() == AppSection::explore && !model.workflow(); }},
        CommandCase{"activity", Command::activity,
            [](const AppModel& model) { return model.section() == AppSection::activity && !model.workflow(); }},
        CommandCase{"recipes", Command::recipes,
            [](const AppModel& model) { return model.section() == AppSection::recipes && !model.workflow(); }},
        CommandCase{"help", Command::help, [](const AppModel& model) { return model.showHelp(); }},
        CommandCase{"contactSupport", Command::contactSupport,
            [](const AppModel& model) {
                // The topic is what tells this command from sendFeedback; both also have to close
                // the settings sheet.
                return model.feedbackTopic() == FeedbackTopic::help && !model.showSettings();
            }},
        CommandCase{"sendFeedback", Command::sendFeedback,
            [](const AppModel& model) {
                return model.feedbackTopic() == FeedbackTopic::feedback && !model.showSettings();
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Application, findATaskReturnsHomeAndFocusesTheSearch)
{
    modelState(model()).setWorkflow(WorkflowCatalog::definition(WorkflowID::mergePDF));
    modelState(model()).setSection(AppSection::explore);
    // The search is focused by giving the model a new token, not by setting a flag, so the test
    // only needs the value to differ from this one.
    const QUuid token = model().searchFocusToken();
    app->action(Command::findTask)->trigger();
    EXPECT_EQ(model().section(), AppSection::home);
    EXPECT_FALSE(model().workflow());
    EXPECT_NE(model().searchFocusToken(), token);
}

TEST_F(Application, shortcutsUseControl)
{
    app->window().show();
    app->window().activateWindow();
    // Qt delivers window shortcuts only in the active window, so the key presses have to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
    // Home comes last, so it is reached from recipes and cannot pass merely because it was the
    // section at the start.
    const std::vector<std::pair<Qt::Key, AppSection>> keys{{Qt::Key_2, AppSection::explore},
        {Qt::Key_3, AppSection::activity}, {Qt::Key_4, AppSection::recipes}, {Qt::Key_1, AppSection::home}};
    for (const auto& [key, section] : keys) {
        QTest::keyClick(&app->window(), key, Qt::ControlModifier);
        EXPECT_EQ(model().section(), section) << rawValue(section);
    }
    QTest::keyClick(&app->window(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(model().showSettings());
    // These are compared and not pressed: without a workflow, Run Task, Cancel Task and Add Files
    // are disabled, and a disabled action does not answer to its shortcut.
    EXPECT_EQ(app->action(Command::runTask)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_EQ(app->action(Command::cancelTask)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));
    EXPECT_EQ(app->action(Command::addFiles)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(app->action(Command::findTask)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
}

TEST_F(Application, menusAreTheApplicationsNavigateTaskAndHelp)
{
    std::vector<QString> titles;
    // Only direct children count, so a submenu, whose parent is another menu, would not appear
    // among the titles.
    for (auto* menu : app->window().menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        titles.push_back(menu->title());
    EXPECT_EQ(titles,
        (std::vector<QString>{
            QStringLiteral("Quillet"), QStringLiteral("Navigate"), QStringLiteral("Task"), QStringLiteral("Help")}));
}

// Settings applied to the whole program

TEST_F(Application, languageChosenInTheSettingsSheetTranslatesEverythingAtOnce)
{
    app->window().show();
    app->action(Command::settings)->trigger();
    ASSERT_TRUE(settles([&] { return app->window().settingsSheet() != nullptr; }));
    auto* picker = app->window().settingsSheet()->findChild<QComboBox*>(QStringLiteral("settings.language"));
    ASSERT_NE(picker, nullptr);
    // Chosen by the language code stored with the entry, since the visible text may itself be
    // translated.
    picker->setCurrentIndex(picker->findData(QStringLiteral("es")));

    // The stored setting, action text, menu title and locale are checked without waiting; only the
    // sidebar row below is given time to follow.
    EXPECT_EQ(harness.defaults.stringValue(UserDefaults::languageKey), QStringLiteral("es"));
    EXPECT_EQ(app->action(Command::runTask)->text(), QStringLiteral("Ejecutar tarea"));
    EXPECT_EQ(app->window().findChild<QMenu*>(QStringLiteral("menu.navigate"))->title(), QStringLiteral("Navegar"));
    EXPECT_EQ(app->window().locale().language(), QLocale::Spanish);
    EXPECT_TRUE(settles(
        [&] { return app->window().row(AppSection::activity)->titleLabel()->text() == QStringLiteral("Actividad"); }));

    runningAndQueued();
    // The quit question takes its texts when it is asked, so it must already be in Spanish. The
    // script's default answer keeps the program and both jobs going for the rest of the test.
    app->requestQuit();
    ASSERT_EQ(alert->asked.size(), 1u);
    EXPECT_EQ(alert->asked.front().keep, QStringLiteral("Seguir en Quillet"));
    EXPECT_EQ(alert->asked.front().cancel, QStringLiteral("Cancelar la tarea"));

    picker->setCurrentIndex(picker->findData(QStringLiteral("en")));
    EXPECT_EQ(app->action(Command::runTask)->text(), QStringLiteral("Run Task"));
    EXPECT_EQ(app->window().locale().language(), QLocale::English);
}

TEST_F(Application, appearanceSwitchesTheWholeProgramAtOnce)
{
    const QPalette start = QApplication::palette();
    // The window's palette is awaited below, while the application's is checked as soon as the
    // setting is stored.
    const auto windowDark = [&] { return Palette::appearanceOf(app->window().palette()) == Palette::Appearance::dark; };
    harness.defaults.setString(UserDefaults::appearanceKey, QStringLiteral("dark"));
    EXPECT_EQ(Palette::appearanceOf(QApplication::palette()), Palette::Appearance::dark);
    EXPECT_TRUE(settles(windowDark));
    EXPECT_EQ(MainWindow::detailBackground(app->window().palette()), app->window().palette().color(QPalette::Window));

    harness.defaults.setString(UserDefaults::appearanceKey, QStringLiteral("light"));
    EXPECT_EQ(Palette::appearanceOf(QApplication::palette()), Palette::Appearance::light);
    EXPECT_TRUE(settles([&] { return !windowDark(); }));

    // Going back to the system appearance must restore exactly the palette from before the test,
    // not just a light or dark one like it.
    harness.defaults.setString(UserDefaults::appearanceKey, QStringLiteral("system"));
    EXPECT_EQ(QApplication::palette(), start);
}

// The rename fields sat at about 1.2:1 on their dark card; in the real window they read at 3:1 or better.
TEST_F(Application, darkWorkspaceFieldsKeepAReadableOutline)
{
    harness.defaults.setString(UserDefaults::appearanceKey, QStringLiteral("dark"));
    modelState(model()).setWorkflow(WorkflowCatalog::definition(WorkflowID::renameFiles));
    app->window().resize(QuilletApplication::windowSize);
    app->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(settles([&] {
        field = app->window().findChild<QLineEdit*>(QStringLiteral("extended.prefix"));
        return field && field->isVisible();
    }));
    QWidget* card = field->parentWidget();
    while (card && !card->inherits("Card"))
        card = card->parentWidget();
    ASSERT_NE(card, nullptr);
    for (const auto* name : {"extended.prefix", "extended.suffix", "extended.find"}) {
        auto* shown = card->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(shown, nullptr) << name;
        const QImage image = card->grab().toImage();
        const QRect place(shown->mapTo(card, QPoint(0, 0)), shown->size());
        const int y = place.center().y();
        const QColor around = image.pixelColor(place.left() - 3, y);
        EXPECT_LT(around.lightnessF(), 0.3) << "the card is not dark";
        double edge = 1;
        for (int x = place.left(); x < place.left() + 3; ++x)
            edge = std::max(edge, ControlStyle::contrast(image.pixelColor(x, y), around));
        EXPECT_GE(edge, 3.0) << name;
    }
}

// The palette belongs to the whole process, so a program that did not give it back would change
// every test that runs after it.
TEST(ApplicationStart, appliesTheStoredAppearanceAndGivesThePaletteBackWhenDone)
{
    const QPalette start = QApplication::palette();
    {
        ShellHarness harness;
        // Stored before the program is constructed, so the constructor itself has to apply it.
        harness.defaults.setString(UserDefaults::appearanceKey, QStringLiteral("dark"));
        QuilletApplication app(harness.services(), std::make_unique<FakeQuitAlert>(std::make_shared<AlertScript>()));
        EXPECT_EQ(Palette::appearanceOf(QApplication::palette()), Palette::Appearance::dark);
        EXPECT_EQ(app.window().size(), QuilletApplication::windowSize);
        EXPECT_EQ(app.window().minimumSize(), QuilletApplication::minimumWindowSize);
    }
    EXPECT_EQ(QApplication::palette(), start);
}

// A stored language code with the locale the window must take and the Run Task text it must show.
// The two are separate because a language may have a locale but no interface texts.
struct StoredLanguage
{
    const char* stored; // nullptr: nothing stored
    QLocale::Language locale;
    const char* runTask; // nullptr: as with nothing stored
};

class StartLanguage : public testing::TestWithParam<StoredLanguage>
{
};

// Dates and numbers follow the stored language even where the texts cannot.
TEST_P(StartLanguage, namesTheWindowLocaleAndTheTexts)
{
    ShellHarness harness;
    // With nothing stored the key is left unset, which is not the same as storing an empty code.
    if (GetParam().stored)
        harness.defaults.setString(UserDefaults::languageKey, QString::fromLatin1(GetParam().stored));
    QuilletApplication app(harness.services(), std::make_unique<FakeQuitAlert>(std::make_shared<AlertScript>()));
    EXPECT_EQ(app.window().locale().language(), GetParam().locale);
    // A second harness with untouched defaults tells what the text would be with nothing stored,
    // so no particular fallback language is assumed. For "fr" the window must be French while Run
    // Task equals that text.
    ShellHarness nothingStored;
    const QString expected = GetParam().runTask ? QString::fromUtf8(GetParam().runTask)
                                                : interfaceText(nothingStored.defaults, "Run Task");
    EXPECT_EQ(app.action(Command::runTask)->text(), expected);
}

// "de_CH" shows that a code with a region still gives the plain language. The test names are built
// from the stored code, so each row listed here needs one that is not null.
INSTANTIATE_TEST_SUITE_P(Stored,
    StartLanguage,
    testing::Values(StoredLanguage{"es", QLocale::Spanish, "Ejecutar tarea"},
        StoredLanguage{"en", QLocale::English, "Run Task"},
        StoredLanguage{"fr", QLocale::French, nullptr},
        StoredLanguage{"de_CH", QLocale::German, nullptr}),
    [](const testing::TestParamInfo<StoredLanguage>& info) { return std::string(info.param.stored); });

// Qt's own texts (the file dialogs' labels and buttons) follow the interface language and its switch.
TEST(QtTranslations, followTheInterfaceLanguage)
{
    // translate() returns its source text when no installed translator knows it, so getting "Look
    // in:" back means that no translation is active.
    const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    // Translators are installed for the whole process; one left behind by an earlier test would
    // make the checks below meaningless.
    ASSERT_EQ(lookIn(), QStringLiteral("Look in:"));
    ShellHarness harness;
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    {
        QuilletApplication app(harness.services(), std::make_unique<FakeQuitAlert>(std::make_shared<AlertScript>()));
        EXPECT_NE(lookIn(), QStringLiteral("Look in:"));
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Nombre de fichero:"));
        // The switch runs both ways within one program: each change must add or remove the
        // translation before setString() returns.
        harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("en"));
        EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
        harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
        EXPECT_NE(lookIn(), QStringLiteral("Look in:"));
    }
    // Spanish is still the stored language here, so the source text can only be back because the
    // destroyed program took its translation with it.
    EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
}

// At the smallest window, with files added and a destination chosen, "Run task" lies wholly inside the window in
// both languages (the run card goes under the inputs below the width where the two columns fit).
class SmallestWindow : public testing::TestWithParam<const char*>
{
};

TEST_P(SmallestWindow, keepsRunInsideTheWindow)
{
    // Set here because this test does not use the Application fixture, which otherwise does it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ShellHarness harness;
    harness.defaults.setString(UserDefaults::languageKey, QString::fromLatin1(GetParam()));
    QuilletApplication app(harness.services(), std::make_unique<FakeQuitAlert>(std::make_shared<AlertScript>()));
    QMainWindow& window = app.window();
    window.resize(QuilletApplication::minimumWindowSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    modelState(app.model()).setWorkflow(WorkflowCatalog::definition(WorkflowID::mergePDF));
    QPushButton* run = nullptr;
    // Looked up anew on each try, because the button may appear only some time after the workflow
    // is set.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        run = window.findChild<QPushButton*>(QStringLiteral("task.run"));
        return run && run->isVisible();
    }));
    // As the user does it: files added, then a destination chosen.
    modelState(app.model()).setInputs({"/inputs/first report.pdf", "/inputs/second report.pdf"});
    modelState(app.model()).setDestination(std::filesystem::path("/outputs"));
    // Contents with a larger minimum size could have stretched the window, and the button would
    // then fit for the wrong reason.
    ASSERT_EQ(window.size(), QuilletApplication::minimumWindowSize);
    // Computed anew on each call, since the layout may still be moving the button. mapTo() turns
    // its own origin into window coordinates.
    const auto onWindow = [&] { return QRect(run->mapTo(&window, QPoint(0, 0)), run->size()); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.rect().contains(onWindow()); }))
        << onWindow().x() << "+" << onWindow().width() << ", " << onWindow().y() << "+" << onWindow().height();
    // Reachable without scrolling sideways.
    auto* workspace = window.findChild<QScrollArea*>(QStringLiteral("workspace"));
    ASSERT_NE(workspace, nullptr);
    // Measured against the viewport, the visible part of the scroll area without its scroll bars,
    // so a button hidden to the side counts as outside.
    const QRect onViewport(run->mapTo(workspace->viewport(), QPoint(0, 0)), run->size());
    EXPECT_GE(onViewport.left(), 0);
    EXPECT_LE(onViewport.right(), workspace->viewport()->width());
    // The two columns stack instead of scrolling sideways.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->horizontalScrollBar()->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(Languages,
    SmallestWindow,
    testing::Values("en", "es"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
