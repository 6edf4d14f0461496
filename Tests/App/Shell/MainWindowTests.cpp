#include "App/Support/AppModelTestAccess.h"
#include "Shell/MainWindow.h"

#include "Activity/ActivityView.h"
#include "App/Support/ShellHarness.h"
#include "App/Support/WidgetRendering.h"
#include "Components/Eyebrow.h"
#include "Components/LocalBadge.h"
#include "Model/Updater.h"
#include "Recipes/RecipesView.h"
#include "Search/DiscoveryView.h"
#include "Workspace/WorkspaceView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace Quillet;
using QuilletTest::modelState;
using QuilletTest::ShellHarness;

namespace {

// Screens that only say which maker built them, so a test can tell what the pane shows and how often it was made.
struct RecordingScreens
{
    // Builds per kind. A kind that was never built has no entry, so comparing the whole map also
    // catches a screen nobody expected.
    std::map<std::string, int> made;
    // The task of each workspace built, in order, so a repeated build for the same task shows up
    // as an extra entry.
    std::vector<WorkflowID> workspaces;
    // The topic handed to the latest feedback screen; empty until one is built.
    std::optional<FeedbackTopic> feedbackTopic;

    // The object name is the mark the tests read back: make("recipes", parent) counts one under
    // "recipes" and returns a bare widget named "screen.recipes". The parent given by the window
    // owns it.
    QWidget* make(const std::string& kind, QWidget* parent)
    {
        ++made[kind];
        auto* screen = new QWidget(parent);
        screen->setObjectName(QString::fromStdString("screen." + kind));
        return screen;
    }

    // The makers capture this object, so it has to outlive the window that holds them. The close
    // actions passed to the support, help, settings and feedback makers are dropped here; a test
    // that needs one replaces that maker.
    MainWindowScreens screens()
    {
        MainWindowScreens screens;
        screens.discovery = [this](AppModel&, QWidget* parent) { return make("discovery", parent); };
        screens.workspace = [this](AppModel&, const WorkflowDefinition& workflow, QWidget* parent) {
            workspaces.push_back(workflow.id);
            return make("workspace", parent);
        };
        screens.activity = [this](AppModel&, QWidget* parent) { return make("activity", parent); };
        screens.recipes = [this](AppModel&, QWidget* parent) { return make("recipes", parent); };
        screens.support = [this](AppModel&, std::function<void()>, QWidget* parent) { return make("support", parent); };
        screens.help = [this](AppModel&, std::function<void()>, QWidget* parent) { return make("help", parent); };
        screens.settings
            = [this](AppModel&, std::function<void()>, QWidget* parent) { return make("settings", parent); };
        screens.feedback = [this](AppModel&, FeedbackTopic topic, std::function<void()>, QWidget* parent) {
            feedbackTopic = topic;
            return make("feedback", parent);
        };
        return screens;
    }
};

class MainWindowTest : public testing::Test
{
protected:
    // Declared before the model because the model is built from its services, and members are
    // initialised in declaration order.
    ShellHarness harness;
    RecordingScreens recorded;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(harness.services());
    std::unique_ptr<MainWindow> window;

    // The model must already be the one the test wants, since the window is bound to it here. The
    // website is empty unless given, which is the case without a credit link.
    MainWindow& make(MainWindowScreens screens, QString website = {})
    {
        window = std::make_unique<MainWindow>(*model, std::move(website), std::move(screens));
        return *window;
    }
    MainWindow& make() { return make(recorded.screens()); }

    // The window was built on *model, so it has to go first. Both are gone before the harness and
    // the recording screens they use.
    void TearDown() override
    {
        window.reset();
        model.reset();
    }

    // Runs the event loop until the window caught up with the model (it syncs once per turn).
    bool settles(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, ShellHarness::patience); }

    // An object released with deleteLater() lives until its DeferredDelete event is delivered, and
    // processEvents() alone does not promise that. This delivers the pending ones for all objects
    // at once.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The task used wherever a test just needs one to be open.
const WorkflowDefinition& merge()
{
    return WorkflowCatalog::definition(WorkflowID::mergePDF);
}

// The detail pane

struct DetailCase
{
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    bool showSupport;
    AppSection section;
    // Whether a task is set on top of the section; the two are independent in the model.
    bool taskSelected;
    MainWindow::Detail expected;
    const char* screen;
};

class DetailPane : public MainWindowTest, public testing::WithParamInterface<DetailCase>
{
};

// The whole state is set before the event loop runs, so the window goes straight to the final
// combination. For "recipeBeingPrepared" that is the recipes section with a task, which has to end
// at the workspace and not at the recipe list.
TEST_P(DetailPane, showsTheFirstScreenWhoseRuleHolds)
{
    const auto& row = GetParam();
    MainWindow& shown = make();
    modelState(*model).setSection(row.section);
    if (row.taskSelected)
        modelState(*model).setWorkflow(merge());
    model->setShowSupport(row.showSupport);

    // The window follows in a later turn of the event loop, so the screen can only be inspected
    // after this wait.
    ASSERT_TRUE(settles([&] { return shown.detail() == row.expected; }));
    ASSERT_NE(shown.detailScreen(), nullptr);
    EXPECT_EQ(shown.detailScreen()->objectName().toStdString(), row.screen);
    // The static rule, asked about the model directly, must agree with what the window ended up
    // showing.
    EXPECT_EQ(MainWindow::detailFor(*model), row.expected);
    // The support pane scrolls vertically at the pane's full width; nothing else is wrapped.
    const bool scrolled = qobject_cast<QScrollArea*>(shown.detailScreen()->parentWidget()->parentWidget()) != nullptr;
    // A QScrollArea places its content inside a viewport widget, which is why the test looks at
    // the screen's grandparent. Comparing the two booleans checks both directions: support is
    // wrapped, and the other screens are not.
    EXPECT_EQ(scrolled, row.expected == MainWindow::Detail::support);
}

// The rows spell out the precedence: support beats everything, then activity, then an open task,
// and only then the section itself. Recipes with a task gives the workspace, and recipes without
// one gives the list; home and explore both fall through to discovery.
INSTANTIATE_TEST_SUITE_P(Rules,
    DetailPane,
    testing::Values(
        DetailCase{"supportOverATask", true, AppSection::home, true, MainWindow::Detail::support, "screen.support"},
        DetailCase{
            "supportOverActivity", true, AppSection::activity, false, MainWindow::Detail::support, "screen.support"},
        DetailCase{"activityOverTheWorkspace", false, AppSection::activity, true, MainWindow::Detail::activity,
            "screen.activity"},
        DetailCase{
            "recipeBeingPrepared", false, AppSection::recipes, true, MainWindow::Detail::workspace, "screen.workspace"},
        DetailCase{"recipeList", false, AppSection::recipes, false, MainWindow::Detail::recipes, "screen.recipes"},
        DetailCase{"homeWithATask", false, AppSection::home, true, MainWindow::Detail::workspace, "screen.workspace"},
        DetailCase{"home", false, AppSection::home, false, MainWindow::Detail::discovery, "screen.discovery"},
        DetailCase{"explore", false, AppSection::explore, false, MainWindow::Detail::discovery, "screen.discovery"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, makesTheWorkspaceAgainOnlyForAnotherTask)
{
    MainWindow& shown = make();
    modelState(*model).setWorkflow(merge());
    ASSERT_TRUE(settles([&] { return shown.detail() == MainWindow::Detail::workspace; }));
    // A QPointer turns null when its widget is destroyed, so the end of the test can tell a
    // deleted screen from one that was only replaced.
    QPointer<QWidget> first = shown.detailScreen();

    // Other state of the same task leaves the screen (and whatever is being edited in it) alone.
    modelState(*model).setInputs({"/inputs/a.pdf"});
    // Setting the same task again must not count as another task.
    modelState(*model).setWorkflow(merge());
    // Recipes with a task still resolves to the workspace, so even a change of section has to
    // leave the screen alone.
    modelState(*model).setSection(AppSection::recipes);
    // There is no condition to wait for, as the point is that nothing changes. One pass gives the
    // window its chance to sync.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.detailScreen(), first.data());

    modelState(*model).setWorkflow(WorkflowCatalog::definition(WorkflowID::splitPDF));
    ASSERT_TRUE(settles([&] { return shown.detailScreen() != first.data(); }));
    // The replaced screen may still be waiting for its deferred delete; without this the null
    // check could come too early.
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    // Two entries for all the changes above: one build for merge, one for split, none for the
    // repeated or unrelated state.
    EXPECT_EQ(recorded.workspaces, (std::vector{WorkflowID::mergePDF, WorkflowID::splitPDF}));
}

// Both sections map to the same detail, so moving between them must not rebuild the screen and
// lose what was typed in it.
TEST_F(MainWindowTest, keepsOneSearchScreenForHomeAndExplore)
{
    MainWindow& shown = make();
    modelState(*model).setSection(AppSection::explore);
    // Lets the window sync on explore by itself. Without this pass both changes would fall into
    // one sync, and the test would never visit explore.
    QCoreApplication::processEvents();
    modelState(*model).setSection(AppSection::home);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorded.made["discovery"], 1);
    EXPECT_EQ(shown.detail(), MainWindow::Detail::discovery);
}

TEST_F(MainWindowTest, buildsNoScreenForTheStatesOneActionPassesThrough)
{
    make();
    modelState(*model).setWorkflow(merge());
    // The workspace has to be built before the counts are cleared, or its build would be counted
    // against the navigation below.
    QCoreApplication::processEvents();
    recorded.made.clear();
    // Leaving a workspace for Recipes passes through "recipes with a task" before the task is cleared.
    model->navigate(AppSection::recipes);
    QCoreApplication::processEvents();
    // The whole map is compared, so a workspace or discovery screen built on the way fails the
    // test even if recipes was built once.
    EXPECT_EQ(recorded.made, (std::map<std::string, int>{{"recipes", 1}}));
}

TEST_F(MainWindowTest, supportPaneClosesThroughTheModel)
{
    bool closed = false;
    auto screens = recorded.screens();
    std::function<void()> close;
    // Replaces the recording maker to keep the close action, which the test then calls as the
    // pane's content would.
    screens.support = [&close](AppModel&, std::function<void()> action, QWidget* parent) {
        close = std::move(action);
        return new QWidget(parent);
    };
    MainWindow& shown = make(std::move(screens));
    model->setShowSupport(true);
    ASSERT_TRUE(settles([&] { return shown.detail() == MainWindow::Detail::support; }));
    // Reads the property from inside the signal, so this becomes true only if the model already
    // held the new value when it announced the change.
    QObject::connect(model.get(), &AppModel::showSupportChanged, [&] { closed = !model->showSupport(); });
    // The model changes during this call, so closed can be checked at once; the pane itself
    // follows in a later turn.
    close();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(settles([&] { return shown.detail() == MainWindow::Detail::discovery; }));
}

TEST_F(MainWindowTest, standardScreensAreTheRealViews)
{
    MainWindow& shown = make(standardScreens());
    // The argument is a null pointer that only carries a type: passing a DiscoveryView* makes
    // decltype(typed) the target of the cast. The screen is fetched again on each poll because it
    // may be replaced while waiting.
    const auto shows = [&](auto* typed) {
        return settles([&] { return qobject_cast<decltype(typed)>(shown.detailScreen()) != nullptr; });
    };
    EXPECT_TRUE(shows(static_cast<DiscoveryView*>(nullptr)));
    modelState(*model).setSection(AppSection::explore);
    EXPECT_TRUE(shows(static_cast<DiscoveryView*>(nullptr)));
    modelState(*model).setWorkflow(merge());
    EXPECT_TRUE(shows(static_cast<WorkspaceView*>(nullptr)));
    // The task is still set here, so this also checks with real views that activity wins over the
    // workspace.
    modelState(*model).setSection(AppSection::activity);
    EXPECT_TRUE(shows(static_cast<ActivityView*>(nullptr)));

    // The task has to be cleared first, because recipes with a task would keep showing the
    // workspace.
    modelState(*model).setWorkflow(std::nullopt);
    modelState(*model).setSection(AppSection::recipes);
    EXPECT_TRUE(shows(static_cast<RecipesView*>(nullptr)));
}

// Reports what the test tells it and counts the checks it was asked for.
class FakeUpdater final : public Updater
{
public:
    bool canCheck = true;
    int checks = 0;

    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    // The value is stored before the signal goes out, so a listener that asks canCheckForUpdates()
    // in response gets the new answer.
    void report(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }
};

// Pointers into the support screen's widget tree, null where no such button exists. They are valid
// only while that screen is.
struct SupportPane
{
    QPushButton* check = nullptr;
    QPushButton* close = nullptr;
};

// Searches the current detail screen, so the caller must first wait until the detail is support.
SupportPane supportPaneOf(MainWindow& window)
{
    return {window.detailScreen()->findChild<QPushButton*>(QStringLiteral("support.checkForUpdates")),
        window.detailScreen()->findChild<QPushButton*>(QStringLiteral("support.done"))};
}

TEST_F(MainWindowTest, supportPaneOffersNoUpdateCheckWithoutAFeed)
{
    MainWindow& shown = make(standardScreens());
    model->setShowSupport(true);
    ASSERT_TRUE(settles([&] { return shown.detail() == MainWindow::Detail::support; }));
    const auto pane = supportPaneOf(shown);
    ASSERT_TRUE(pane.check && pane.close);
    // The button exists but is hidden. isHidden() is used because the window is never shown here,
    // so isVisible() would be false for every button.
    EXPECT_TRUE(pane.check->isHidden());
    pane.close->click();
    EXPECT_FALSE(model->showSupport());
}

TEST_F(MainWindowTest, supportPaneChecksForUpdatesOnlyWhileNoJobIsQueuedOrRunning)
{
    FakeUpdater* updater = nullptr;
    harness.settings.updateFeedAddress = QStringLiteral("https://updates.example/appcast.xml");
    harness.settings.updatePublicKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    harness.makeUpdater = [&updater]() -> std::unique_ptr<Updater> {
        auto made = std::make_unique<FakeUpdater>();
        updater = made.get();
        return made;
    };
    model = std::make_unique<AppModel>(harness.services());
    ASSERT_TRUE(model->updates().configured());
    MainWindow& shown = make(standardScreens());
    model->setShowSupport(true);
    ASSERT_TRUE(settles([&] { return shown.detail() == MainWindow::Detail::support; }));
    const auto pane = supportPaneOf(shown);
    ASSERT_NE(pane.check, nullptr);
    EXPECT_FALSE(pane.check->isHidden());
    EXPECT_TRUE(pane.check->isEnabled());
    auto* note = shown.detailScreen()->findChild<QLabel*>(QStringLiteral("support.updates"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(),
        QStringLiteral("Update checks contact the release server. Downloads and feeds require valid signatures. Checks "
                       "run at launch, at most once a day, and when you ask; your files are never uploaded."));

    modelState(*model).setJobs({ShellHarness::jobIn(JobState::queued)});
    EXPECT_FALSE(pane.check->isEnabled());
    modelState(*model).setJobs({ShellHarness::jobIn(JobState::succeeded)});
    EXPECT_TRUE(pane.check->isEnabled());
    pane.check->click();
    EXPECT_EQ(updater->checks, 1);

    updater->report(false);
    EXPECT_FALSE(pane.check->isEnabled());
}

TEST_F(MainWindowTest, backgroundIsTheWindowColourWhenDarkAndWarmOffWhiteOtherwise)
{
    // On the 0 to 255 scale this is roughly 250, 249, 245.
    const QColor offWhite = QColor::fromRgbF(0.982f, 0.975f, 0.961f);
    EXPECT_EQ(MainWindow::detailBackground(WidgetRendering::lightPalette()), offWhite);
    EXPECT_EQ(MainWindow::detailBackground(WidgetRendering::darkPalette()), QColor(40, 40, 40));

    MainWindow& shown = make();
    shown.resize(1180, 800);
    auto* pane = shown.findChild<QWidget*>(QStringLiteral("detail"));
    ASSERT_NE(pane, nullptr);
    // Applies the palette to the open window and renders the pane again, reading a pixel near the
    // bottom right corner. The position comes from the image's own size, which differs from the
    // widget's on a scaled display. Running it for dark and then light shows that the background
    // follows a palette change.
    const auto cornerOf = [&](const QPalette& palette) {
        shown.setPalette(palette);
        const QImage image = pane->grab().toImage();
        return image.pixelColor(image.width() - 2, image.height() - 2);
    };
    EXPECT_TRUE(WidgetRendering::sameOpaqueColour(cornerOf(WidgetRendering::darkPalette()), QColor(40, 40, 40)));
    EXPECT_TRUE(WidgetRendering::sameOpaqueColour(cornerOf(WidgetRendering::lightPalette()), offWhite));
}

// Every screen shows the pane's background through its empty space, not the default window grey.
TEST_F(MainWindowTest, everyScreenShowsTheDetailBackground)
{
    MainWindow& shown = make(standardScreens());
    shown.resize(1180, 800);
    auto* pane = shown.findChild<QWidget*>(QStringLiteral("detail"));
    ASSERT_NE(pane, nullptr);
    shown.setPalette(WidgetRendering::lightPalette());
    const QColor offWhite = QColor::fromRgbF(0.982f, 0.975f, 0.961f);
    const auto showsOffWhite = [&](const char* screen) {
        EXPECT_NE(shown.detailScreen(), nullptr) << screen;
        const QImage image = pane->grab().toImage();
        const QColor corner = image.pixelColor(4, image.height() - 4);
        EXPECT_TRUE(WidgetRendering::sameOpaqueColour(corner, offWhite))
            << screen << " " << corner.name().toStdString();
    };
    showsOffWhite("discovery");
    modelState(*model).setWorkflow(merge());
    ASSERT_TRUE(settles([&] { return qobject_cast<WorkspaceView*>(shown.detailScreen()) != nullptr; }));
    showsOffWhite("workspace");
    modelState(*model).setSection(AppSection::activity);
    ASSERT_TRUE(settles([&] { return qobject_cast<ActivityView*>(shown.detailScreen()) != nullptr; }));
    showsOffWhite("activity");
    modelState(*model).setWorkflow(std::nullopt);
    modelState(*model).setSection(AppSection::recipes);
    ASSERT_TRUE(settles([&] { return qobject_cast<RecipesView*>(shown.detailScreen()) != nullptr; }));
    showsOffWhite("recipes");
    model->setShowSupport(true);
    ASSERT_TRUE(settles([&] { return shown.findChild<QScrollArea*>(QStringLiteral("support.scroll")) != nullptr; }));
    showsOffWhite("support");
}

// The sidebar

TEST_F(MainWindowTest, rowsAreIdentifiedBySectionAndHighlightTheModelsSection)
{
    MainWindow& shown = make();
    const std::map<AppSection, std::string> identifiers{{AppSection::home, "nav.Home"},
        {AppSection::explore, "nav.Explore"}, {AppSection::activity, "nav.Activity"},
        {AppSection::recipes, "nav.Recipes"}};
    // Ties three ways of naming a row together: its object name, the section passed to row(), and
    // the title, which here is the section's raw value.
    for (const auto& [section, identifier] : identifiers) {
        auto* row = shown.findChild<SidebarRow*>(QString::fromStdString(identifier));
        ASSERT_NE(row, nullptr) << identifier;
        EXPECT_EQ(row, shown.row(section));
        EXPECT_EQ(row->titleLabel()->text().toStdString(), rawValue(section));
        EXPECT_FALSE(row->accessibleName().isEmpty());
    }

    // Also while a workspace, the support pane or a sheet covers the section.
    modelState(*model).setSection(AppSection::recipes);
    modelState(*model).setWorkflow(merge());
    model->setShowSupport(true);
    model->setShowSettings(true);
    ASSERT_TRUE(settles([&] { return shown.row(AppSection::recipes)->isSelected(); }));
    // Goes through every section, so a second highlighted row fails as well as a missing one. The
    // semibold title must come and go with the selection.
    for (const auto section : allAppSections) {
        const bool highlighted = section == AppSection::recipes;
        EXPECT_EQ(shown.row(section)->isSelected(), highlighted) << rawValue(section);
        EXPECT_EQ(shown.row(section)->titleLabel()->font().weight() == QFont::DemiBold, highlighted);
    }
}

TEST_F(MainWindowTest, sidebarStartsAtItsIdealWidthWithinItsBounds)
{
    MainWindow& shown = make();
    shown.resize(1180, 800);
    shown.show();
    // The width is settled by the layout once the window is on screen, so it is measured only
    // after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    auto* sidebar = shown.findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), MainWindow::sidebarIdealWidth);
    EXPECT_EQ(sidebar->minimumWidth(), MainWindow::sidebarMinimumWidth);
    EXPECT_EQ(sidebar->maximumWidth(), MainWindow::sidebarMaximumWidth);
}

TEST_F(MainWindowTest, clickingARowNavigatesAlsoToTheSectionShown)
{
    MainWindow& shown = make();
    // Opens a task without changing the section, so the click on Home below goes to the section
    // already current.
    modelState(*model).setWorkflow(merge());
    QCoreApplication::processEvents();
    // The section stays the same, yet the click has to count as navigation: it closes the task.
    shown.row(AppSection::home)->click();
    EXPECT_EQ(model->section(), AppSection::home);
    EXPECT_FALSE(model->workflow());
    shown.row(AppSection::activity)->click();
    EXPECT_EQ(model->section(), AppSection::activity);
    // The model has changed by the time click() returns; the highlight follows with the window's
    // next sync.
    EXPECT_TRUE(settles([&] { return shown.row(AppSection::activity)->isSelected(); }));
}

TEST_F(MainWindowTest, onlyTheActivityRowShowsWorkUnderWay)
{
    MainWindow& shown = make();
    // Names the rows whose indicator is not hidden. The window is not shown, so the test asks for
    // the hidden flag and not for actual visibility.
    const auto busyRows = [&] {
        std::vector<std::string> rows;
        for (auto* busy : shown.findChildren<QProgressBar*>(QStringLiteral("nav.busy")))
            if (!busy->isHidden())
                rows.push_back(busy->parentWidget()->objectName().toStdString());
        return rows;
    };
    EXPECT_TRUE(busyRows().empty());

    // Jobs that have ended, well or not, are no work under way, so the row must stay quiet
    // although the list is not empty.
    modelState(*model).setJobs({ShellHarness::jobIn(JobState::succeeded), ShellHarness::jobIn(JobState::interrupted)});
    QCoreApplication::processEvents();
    EXPECT_TRUE(busyRows().empty());

    // A job that stays under way until the latch lets it finish, which gives the test time to see
    // the indicator.
    const UUID id = ShellHarness::queue(*model, harness.inputs, "one");
    ASSERT_TRUE(settles([&] { return !busyRows().empty(); }));
    EXPECT_EQ(busyRows(), std::vector<std::string>{"nav.Activity"});
    EXPECT_FALSE(shown.row(AppSection::activity)->busyIndicator()->accessibleName().isEmpty());

    // Releases the job. Its end reaches the model first and the row afterwards, hence the two
    // waits.
    harness.latch.finishNext();
    ASSERT_TRUE(settles([&] { return ShellHarness::stateOf(*model, id) == JobState::succeeded; }));
    EXPECT_TRUE(settles([&] { return busyRows().empty(); }));
}

TEST_F(MainWindowTest, helpHasItsIdentifierAndSettingsHasNone)
{
    MainWindow& shown = make();
    auto* help = shown.findChild<QToolButton*>(QStringLiteral("help.open"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->accessibleName(), QStringLiteral("Help & feedback"));
    // The "&" is shown, not taken as a mnemonic.
    EXPECT_EQ(help->text(), QStringLiteral("Help && feedback"));

    // Without an object name the button can only be found by its accessible name.
    QToolButton* settings = nullptr;
    for (auto* button : shown.findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Settings"))
            settings = button;
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->objectName().isEmpty());

    help->click();
    EXPECT_TRUE(model->showHelp());
    settings->click();
    EXPECT_TRUE(model->showSettings());
}

// One website address and whether the credit should become a link for it.
struct CreditCase
{
    const char* name;
    const char* address;
    bool linked;
};

class CreditLink : public MainWindowTest, public testing::WithParamInterface<CreditCase>
{
};

// The address is handed to the window as it is. A link appears only for http or https with a host,
// and its tooltip then shows the address unchanged.
TEST_P(CreditLink, linksTheMakersSiteOnlyForAWebAddress)
{
    const auto& row = GetParam();
    MainWindow& shown = make(recorded.screens(), QString::fromUtf8(row.address));
    auto* link = shown.findChild<QAbstractButton*>(QStringLiteral("credit.link"));
    EXPECT_EQ(link != nullptr, row.linked);
    if (link) {
        EXPECT_EQ(link->toolTip(), QString::fromUtf8(row.address));
    }
    // The credit itself is always there.
    EXPECT_NE(shown.findChild<QWidget*>(QStringLiteral("publisherCredit")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Addresses,
    CreditLink,
    testing::Values(CreditCase{"https", "https://example.com/", true},
        CreditCase{"http", "http://example.com", true},
        CreditCase{"unset", "", false},
        CreditCase{"script", "javascript:alert(1)", false},
        CreditCase{"file", "file:///etc/passwd", false},
        CreditCase{"noHost", "https://", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The sheets

struct SheetCase
{
    const char* name;
    std::function<void(AppModel&)> open;
    std::function<bool(const AppModel&)> isOpen;
    std::function<QDialog*(const MainWindow&)> sheet;
    const char* screen;
};

class Sheets : public MainWindowTest, public testing::WithParamInterface<SheetCase>
{
};

TEST_P(Sheets, openWithTheirPropertyAndWriteItBackWhenDismissed)
{
    const auto& row = GetParam();
    MainWindow& shown = make();
    shown.show();
    row.open(*model);
    ASSERT_TRUE(settles([&] { return row.sheet(shown) != nullptr; }));
    // Goes null when the dialog is destroyed, which is how the test sees that a dismissed sheet is
    // really gone and not just hidden.
    QPointer<QDialog> sheet = row.sheet(shown);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_NE(sheet->findChild<QWidget*>(QString::fromUtf8(row.screen)), nullptr);

    // Escape dismisses it, as the system would.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The property is written back while the key press is handled; the dialog itself may go later.
    EXPECT_FALSE(row.isOpen(*model));
    ASSERT_TRUE(settles([&] { return sheet.isNull(); }));
    EXPECT_EQ(row.sheet(shown), nullptr);

    // Closed from the model: gone, and nothing is written back.
    row.open(*model);
    ASSERT_TRUE(settles([&] { return row.sheet(shown) != nullptr; }));
    sheet = row.sheet(shown);
    // Starts counting after the sheet has opened, so only the closing calls below are counted.
    QSignalSpy changes(model.get(), &AppModel::willChange);
    // All three are closed whichever sheet the row opened, which keeps the test the same for each
    // kind.
    model->setShowHelp(false);
    model->setShowSettings(false);
    model->setFeedbackTopic(std::nullopt);
    ASSERT_TRUE(settles([&] { return sheet.isNull(); }));
    // One change for each setter call, including those that left their value as it was. A sheet
    // that wrote its property back while closing would make it four.
    EXPECT_EQ(changes.count(), 3);
}

// Feedback is opened through contact(), which sets the topic; help and settings use their plain
// setters.
INSTANTIATE_TEST_SUITE_P(Kinds,
    Sheets,
    testing::Values(SheetCase{"help", [](AppModel& model) { model.setShowHelp(true); },
                        [](const AppModel& model) { return model.showHelp(); },
                        [](const MainWindow& window) { return window.helpSheet(); }, "screen.help"},
        SheetCase{"settings", [](AppModel& model) { model.setShowSettings(true); },
            [](const AppModel& model) { return model.showSettings(); },
            [](const MainWindow& window) { return window.settingsSheet(); }, "screen.settings"},
        SheetCase{"feedback", [](AppModel& model) { model.contact(FeedbackTopic::problem); },
            [](const AppModel& model) { return model.feedbackTopic().has_value(); },
            [](const MainWindow& window) { return window.feedbackSheet(); }, "screen.feedback"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, anotherFeedbackTopicPresentsANewSheetAndKeepsTheTopic)
{
    MainWindow& shown = make();
    shown.show();
    model->contact(FeedbackTopic::help);
    ASSERT_TRUE(settles([&] { return shown.feedbackSheet() != nullptr; }));
    QPointer<QDialog> first = shown.feedbackSheet();
    EXPECT_EQ(recorded.feedbackTopic, FeedbackTopic::help);

    model->contact(FeedbackTopic::feedback);
    // Waits for both halves of the exchange, as the old sheet's end and the new one's arrival need
    // not fall into the same turn.
    ASSERT_TRUE(settles([&] { return first.isNull() && shown.feedbackSheet() != nullptr; }));
    EXPECT_EQ(recorded.feedbackTopic, FeedbackTopic::feedback);
    // The closing first sheet must not write an empty topic over the one just requested.
    EXPECT_EQ(model->feedbackTopic(), FeedbackTopic::feedback);
    EXPECT_EQ(recorded.made["feedback"], 2);
}

TEST_F(MainWindowTest, contentDismissesItsOwnSheet)
{
    std::function<void()> dismiss;
    auto screens = recorded.screens();
    // Keeps the dismiss action outside the sheet, so the test can still call it after the sheet
    // has been destroyed.
    screens.settings = [&dismiss](AppModel&, std::function<void()> action, QWidget* parent) {
        dismiss = std::move(action);
        return new QWidget(parent);
    };
    MainWindow& shown = make(std::move(screens));
    shown.show();
    model->setShowSettings(true);
    ASSERT_TRUE(settles([&] { return shown.settingsSheet() != nullptr; }));
    dismiss();
    EXPECT_FALSE(model->showSettings());
    EXPECT_TRUE(settles([&] { return shown.settingsSheet() == nullptr; }));
    // A late call after the sheet is gone does nothing.
    QCoreApplication::processEvents();
    dismiss();
}

// Language

TEST_F(MainWindowTest, switchingToSpanishTranslatesTheOpenWindow)
{
    // Real screens are needed because the recipe list's title is one of the texts checked.
    MainWindow& shown = make(standardScreens());
    modelState(*model).setSection(AppSection::recipes);
    ASSERT_TRUE(settles([&] { return shown.detailScreen()->findChild<QLabel*>(QStringLiteral("recipes.title")); }));
    // The sidebar's eyebrow, not the recipe list's.
    Eyebrow* eyebrow = nullptr;
    // Takes the first eyebrow that is not inside the detail screen, which may hold one of its own.
    for (auto* candidate : shown.findChildren<Eyebrow*>())
        if (!eyebrow && !shown.detailScreen()->isAncestorOf(candidate))
            eyebrow = candidate;
    auto* badge = shown.findChild<LocalBadge*>();
    auto* tagline = shown.findChild<QLabel*>(QStringLiteral("sidebar.tagline"));
    auto* help = shown.findChild<QToolButton*>(QStringLiteral("help.open"));
    ASSERT_TRUE(eyebrow && badge && tagline && help);
    EXPECT_EQ(tagline->text(), QStringLiteral("Your files. Your computer."));

    // Changes the stored language while the window is open. The sidebar pointers found above are
    // read again afterwards, so those widgets have to be retranslated in place and not rebuilt.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    ASSERT_TRUE(settles([&] { return shown.row(AppSection::home)->titleLabel()->text() == QStringLiteral("Inicio"); }));
    EXPECT_EQ(shown.row(AppSection::recipes)->titleLabel()->text(), QStringLiteral("Recetas"));
    EXPECT_EQ(shown.row(AppSection::recipes)->accessibleName(), QStringLiteral("Recetas"));
    EXPECT_EQ(eyebrow->text(), QStringLiteral("TU MESA DE TRABAJO"));
    EXPECT_EQ(badge->title(), QStringLiteral("En este equipo"));
    EXPECT_EQ(tagline->text(), QStringLiteral("Tus archivos. Tu equipo."));
    EXPECT_EQ(help->accessibleName(), QStringLiteral("Ayuda y comentarios"));
    // Looked up again instead of being kept from before the switch, so the check holds whether the
    // screen was retranslated or built anew.
    auto* title = shown.detailScreen()->findChild<QLabel*>(QStringLiteral("recipes.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Tus recetas"));
}

} // namespace
