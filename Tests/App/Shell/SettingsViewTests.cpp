/*
 * Tests the settings sheet on a model built from the harness's services, finding its widgets by
 * object name. Changes are tried in both directions: a control is changed and the stored defaults
 * and the model are read, or the defaults or the model are changed directly and the controls are
 * read. Unless a test shows the window or waits, no event loop turns between the change and the
 * check, so the view has to follow within the same call. The sheet owns the view and is destroyed
 * before the model that the view refers to.
 */
#include "App/Support/AppModelTestAccess.h"
#include "Shell/SettingsView.h"

#include "App/Support/ShellHarness.h"
#include "App/Support/WidgetLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <memory>

using namespace Quillet;
using QuilletTest::modelState;
using QuilletTest::ShellHarness;

namespace {

constexpr auto catalogOnly = "Only catalog search is enabled. All file tasks remain available.";
constexpr auto modelReady = "On-device suggestions are ready. Search always works without a model.";
constexpr auto modelUnavailable
    = "The on-device model is unavailable for this language or computer. Local catalog search is ready.";

// The view in a dialog that fits its content, as the main window shows it; `dismissals` counts its dismiss calls.
class SettingsViewTest : public testing::Test
{
protected:
    // Declared first because the model below is built from its services; members are initialised
    // in this order and destroyed in reverse.
    ShellHarness harness;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(harness.services());
    int dismissals = 0;
    // Runs inside the dismiss call, after the count has gone up, so a test can look at the model
    // at that very moment.
    std::function<void()> onDismiss;
    std::unique_ptr<QDialog> sheet = std::make_unique<QDialog>();
    SettingsView* view = nullptr;

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(sheet.get());
        // Holds the dialog at its layout's size hint, so it grows by itself when a translated text
        // needs more room.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // The callback counts but does not close the sheet, so the view can still be used and
        // checked after a dismissal.
        view = new SettingsView(
            *model,
            [this] {
                ++dismissals;
                if (onDismiss)
                    onDismiss();
            },
            sheet.get());
        layout->addWidget(view);
    }

    void TearDown() override
    {
        // Deleting the dialog deletes the view, its child, while the model is still alive.
        sheet.reset();
        model.reset();
    }

    template <typename T> T* child(const char* name) { return QuilletTest::expectedChild<T>(*view, name); }

    QPushButton* buttonTitled(const QString& title)
    {
        for (auto* button : view->findChildren<QPushButton*>())
            if (button->accessibleName() == title)
                return button;
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }

    // Compares the whole text of a label, not a part of it. Hidden labels are searched as well, so
    // this says that the text is set, not that it is on screen.
    bool showsText(const QString& text)
    {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    }
};

TEST_F(SettingsViewTest, withNothingStoredShowsTheDefaults)
{
    EXPECT_EQ(child<QComboBox>("settings.language")->currentText(), QStringLiteral("System language"));
    EXPECT_EQ(child<QComboBox>("settings.appearance")->currentText(), QStringLiteral("Follow system"));
    EXPECT_TRUE(child<QCheckBox>("settings.models")->isChecked());
    // This system offers no on-device model; the switch stays usable.
    EXPECT_TRUE(child<QCheckBox>("settings.models")->isEnabled());
    EXPECT_TRUE(showsText(QString::fromUtf8(modelUnavailable)));
    EXPECT_TRUE(showsText(QStringLiteral("Settings & privacy")));
    // Showing the view writes nothing.
    EXPECT_EQ(harness.defaults.loadState(), UserDefaults::LoadState::absent);
    EXPECT_FALSE(harness.defaults.value(UserDefaults::languageKey).isString());
}

// One picker entry and the string it must store. `name` becomes the suffix of the test's name, so
// it has to be unique and made of letters, digits or underscores.
struct ChoiceCase
{
    const char* name;
    const char* picker;
    QLatin1String key;
    int index;
    const char* stored;
};

class SettingsChoice : public SettingsViewTest, public testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(SettingsChoice, isStoredAtOnceAndAnnouncedToEveryScreen)
{
    const auto& row = GetParam();
    auto* picker = child<QComboBox>(row.picker);
    // Start away from the value so every row is a change.
    picker->setCurrentIndex(row.index == 0 ? 1 : 0);
    // Created after the first move, so it counts only announcements of the choice under test.
    QSignalSpy announced(model.get(), &AppModel::willChange);
    picker->setCurrentIndex(row.index);
    EXPECT_EQ(harness.defaults.stringValue(row.key), QString::fromLatin1(row.stored));
    EXPECT_EQ(picker->currentIndex(), row.index);
    // Only the language rows require the model's announcement; for appearance the stored value and
    // the picker are checked.
    if (row.key == UserDefaults::languageKey) {
        EXPECT_GE(announced.count(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Pickers,
    SettingsChoice,
    testing::Values(ChoiceCase{"system", "settings.language", UserDefaults::languageKey, 0, "system"},
        ChoiceCase{"english", "settings.language", UserDefaults::languageKey, 1, "en"},
        ChoiceCase{"spanish", "settings.language", UserDefaults::languageKey, 2, "es"},
        ChoiceCase{"followSystem", "settings.appearance", UserDefaults::appearanceKey, 0, "system"},
        ChoiceCase{"light", "settings.appearance", UserDefaults::appearanceKey, 1, "light"},
        ChoiceCase{"dark", "settings.appearance", UserDefaults::appearanceKey, 2, "dark"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsViewTest, choosingSpanishTranslatesTheSheetItself)
{
    child<QComboBox>("settings.language")->setCurrentIndex(2);
    EXPECT_TRUE(showsText(QStringLiteral("Ajustes y privacidad")));
    EXPECT_EQ(child<QComboBox>("settings.language")->currentText(), QStringLiteral("Español"));
    EXPECT_EQ(child<QComboBox>("settings.appearance")->currentText(), QStringLiteral("Seguir al sistema"));
    EXPECT_EQ(child<QPushButton>("settings.done")->accessibleName(), QStringLiteral("Listo"));
}

TEST_F(SettingsViewTest, followsAChangeMadeElsewhere)
{
    // Written straight to the defaults, past the view, so the controls can be right only if the
    // view listens for changes there.
    harness.defaults.setString(UserDefaults::appearanceKey, QStringLiteral("dark"));
    harness.defaults.setBool(UserDefaults::modelSuggestionsKey, false);
    EXPECT_EQ(child<QComboBox>("settings.appearance")->currentText(), QStringLiteral("Dark"));
    EXPECT_FALSE(child<QCheckBox>("settings.models")->isChecked());
    EXPECT_TRUE(showsText(QString::fromUtf8(catalogOnly)));
    // An unrecognised stored value shows as the default choice.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("fr"));
    EXPECT_EQ(child<QComboBox>("settings.language")->currentText(), QStringLiteral("System language"));
}

TEST_F(SettingsViewTest, switchingSuggestionsOffCancelsTheInterpretationUnderWay)
{
    model->setQuery(QStringLiteral("make these photos smaller"));
    // Sets the state directly through the test access; no provider has to be running for the
    // switch to have something to cancel.
    modelState(*model).setResolvingIntent(true);
    QSignalSpy announced(model.get(), &AppModel::willChange);

    child<QCheckBox>("settings.models")->setChecked(false);

    EXPECT_EQ(harness.defaults.boolValue(UserDefaults::modelSuggestionsKey), false);
    EXPECT_FALSE(model->modelSuggestionsEnabled());
    EXPECT_FALSE(model->resolvingIntent());
    // Only the interpretation ends; what the user typed stays.
    EXPECT_EQ(model->query(), QStringLiteral("make these photos smaller"));
    EXPECT_GE(announced.count(), 1);
    EXPECT_TRUE(showsText(QString::fromUtf8(catalogOnly)));

    child<QCheckBox>("settings.models")->setChecked(true);
    EXPECT_EQ(harness.defaults.boolValue(UserDefaults::modelSuggestionsKey), true);
    // Switching on again brings back the note about the missing model, not the ready one, because
    // being enabled does not make a model available.
    EXPECT_TRUE(showsText(QString::fromUtf8(modelUnavailable)));
}

TEST(SettingsViewStatus, saysWhatSearchUses)
{
    // With suggestions off, the first argument, the second makes no difference; with them on, it
    // chooses between ready and unavailable.
    EXPECT_EQ(AppModel::modelStatus(false, false), catalogOnly);
    EXPECT_EQ(AppModel::modelStatus(false, true), catalogOnly);
    EXPECT_EQ(AppModel::modelStatus(true, true), modelReady);
    EXPECT_EQ(AppModel::modelStatus(true, false), modelUnavailable);
}

TEST_F(SettingsViewTest, clearingHistoryWaitsUntilNoJobIsQueuedOrRunning)
{
    auto* clear = child<QPushButton>("settings.clearActivity");
    // One queued job is enough to block clearing, even beside a finished one.
    modelState(*model).setJobs({ShellHarness::jobIn(JobState::queued), ShellHarness::jobIn(JobState::succeeded)});
    EXPECT_FALSE(clear->isEnabled());
    modelState(*model).setJobs({ShellHarness::jobIn(JobState::running)});
    EXPECT_FALSE(clear->isEnabled());

    // Failed counts as finished just like succeeded, so nothing here is still waiting or running.
    modelState(*model).setJobs({ShellHarness::jobIn(JobState::succeeded), ShellHarness::jobIn(JobState::failed)});
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    // Both copies must be gone: the list in memory and the journal, which is loaded again here.
    EXPECT_TRUE(model->jobs().empty());
    EXPECT_TRUE(model->journal().load().empty());
}

// The same rule as the Activity screen: a journal that could not be read is never replaced by an empty one.
TEST(SettingsViewJournal, clearingHistoryIsOffWhileTheJournalCouldNotBeRead)
{
    ShellHarness harness;
    std::filesystem::create_directories(harness.storage);
    // The broken journal has to be in place before the model is built. The temporary stream closes
    // at the end of this statement, so the text is on disk by then.
    std::ofstream(harness.storage / "Jobs-v1.json") << "{ not a journal";
    AppModel model(harness.services());
    // Makes sure the model really rejected the journal; otherwise a disabled button could simply
    // mean that there is no history to clear.
    ASSERT_FALSE(model.mayWriteJournal());
    SettingsView view(model, [] {});
    auto* clear = QuilletTest::expectedChild<QPushButton>(view, "settings.clearActivity");
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isEnabled());
}

TEST_F(SettingsViewTest, aboutAndSupportClosesTheSheetFirstThenShowsThePane)
{
    // Stays empty if the sheet is never dismissed, so the comparison with false below fails in
    // that case as well as when the pane was shown too early.
    std::optional<bool> supportShownAtDismissal;
    onDismiss = [&] { supportShownAtDismissal = model->showSupport(); };
    auto* about = child<QPushButton>("settings.about");
    // Qt takes a single ampersand in a button's text as a shortcut marker; the doubled one is
    // drawn as one.
    EXPECT_EQ(about->text(), QStringLiteral("About && support"));
    about->click();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(supportShownAtDismissal, false);
    EXPECT_TRUE(model->showSupport());
}

TEST_F(SettingsViewTest, returnActsAsDoneWhereverTheFocusIs)
{
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    // Gives Clear something to remove, so a Return that reached it by mistake would show in the
    // count at the end.
    modelState(*model).setActivity({ActivityRecord(UUID::random(), WorkflowID::mergePDF, JobState::succeeded, "Done")});
    for (auto* focused : std::initializer_list<QWidget*>{child<QComboBox>("settings.language"),
             child<QPushButton>("settings.clearActivity"), child<QPushButton>("settings.about")}) {
        SCOPED_TRACE(focused->objectName().toStdString());
        const int before = dismissals;
        focused->setFocus();
        // In a dialog, Return normally presses the focused push button. Here it must dismiss once
        // instead, and neither open the support pane nor clear the history.
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(dismissals, before + 1);
    }
    EXPECT_FALSE(model->showSupport());
    EXPECT_EQ(model->activity().size(), 1u);
}

TEST_F(SettingsViewTest, wrappedNotesAreNeverCutInEitherLanguage)
{
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    // Collects the wrapping labels that are lower than their text needs at their present width: a
    // text needing 48 pixels in a label 32 high is reported.
    const auto cutNotes = [&] {
        std::vector<std::string> cut;
        for (auto* label : view->findChildren<QLabel*>())
            if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                cut.push_back(label->text().toStdString());
        return cut;
    };
    const auto notes = view->findChildren<QLabel*>();
    // Fixes the number of wrapping notes, so the checks below cannot pass merely because no label
    // wraps.
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](QLabel* label) { return label->wordWrap(); }), 4);
    for (const char* language : {"en", "es"}) {
        SCOPED_TRACE(language);
        harness.defaults.setString(UserDefaults::languageKey, QString::fromLatin1(language));
        // The sheet grows once its layout has been asked again.
        (void)QTest::qWaitFor([&] { return cutNotes().empty(); }, ShellHarness::patience);
        // The outcome of the wait is ignored because this repeats the check and, on failure,
        // prints the texts that are cut.
        EXPECT_EQ(cutNotes(), std::vector<std::string>{});
        // The width stays the same in both languages, so a longer translation can gain room only
        // in height.
        EXPECT_EQ(view->width(), SettingsView::sheetWidth);
    }
}

TEST_F(SettingsViewTest, everyControlHasAnAccessibleName)
{
    for (auto* control : view->findChildren<QWidget*>()) {
        // Check boxes and push buttons are both abstract buttons, so these two casts cover the
        // sheet's pickers, switch and buttons, including any added later.
        if (qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractButton*>(control)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        }
    }
}

} // namespace
