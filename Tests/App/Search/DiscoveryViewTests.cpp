#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WidgetLookup.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Model/AppModel.h"
#include "Search/CategoryChips.h"
#include "Search/DiscoveryCard.h"
#include "Search/DiscoveryView.h"
#include "Search/TaskGrid.h"

#include "Catalog/Localization.h"
#include "Discovery/CatalogSearch.h"
#include "Discovery/IntentResolver.h"
#include "Discovery/OnDeviceIntentProvider.h"
#include "Support/TemporaryDirectory.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;
using QuilletTest::TemporaryDirectory;

namespace {

// A model over a private folder, in English, and the screen on it.
struct Screen : QuilletTest::ModelFolder
{
    // Declared before the window and the view, since the view is built on it and must not outlive
    // it.
    std::unique_ptr<AppModel> model;
    // The screen sits in a window next to another focusable control, as in the main window.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window through Qt's parent link, so it is never deleted here. It gives focus
    // somewhere to go outside the screen.
    QLineEdit* other = new QLineEdit(window.get());
    // Has two owners, this pointer and the parent window, so it must be released before the
    // window.
    std::unique_ptr<DiscoveryView> view;

    Screen()
    {
        // Set before the model and the view exist, so the first texts are English whatever the
        // language of the machine.
        defaults.setString(UserDefaults::languageKey, QStringLiteral("en"));
        model = std::make_unique<AppModel>(AppServices{
            location, defaults, settings, {}, launcher, QStringLiteral("/opt/Quillet.app"), standardFilePlanner()});
        view = std::make_unique<DiscoveryView>(*model, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(other);
        layout->addWidget(view.get());
        window->resize(1000, 900);
    }

    // The view goes first: deleting it takes it out of the window's children, while the other
    // order would delete it twice. The model goes last because the view refers to it.
    ~Screen()
    {
        view.reset();
        window.reset();
        model.reset();
    }

    template <typename T = QWidget> T* find(const char* name) const
    {
        return QuilletTest::expectedChild<T>(*view, name);
    }

    // Asks whether the widget would be visible if the view were, so it works in tests that never
    // open the window. A widget inside a hidden block counts as not shown.
    bool shows(const char* name) const { return find(name)->isVisibleTo(view.get()); }
    QString label(const char* name) const { return find<QLabel>(name)->text(); }
    QLineEdit* field() const { return find<QLineEdit>("search.tasks"); }
    TaskGrid* grid() const { return find<TaskGrid>("search.grid"); }

    // The cards as the grid holds them, in display order. The cast gives null for anything that is
    // not a card, and the callers use the result unchecked, so the grid must hold cards alone.
    std::vector<DiscoveryCard*> cards() const
    {
        std::vector<DiscoveryCard*> cards;
        for (auto* item : grid()->items())
            cards.push_back(qobject_cast<DiscoveryCard*>(item));
        return cards;
    }

    std::vector<WorkflowID> listed() const
    {
        std::vector<WorkflowID> ids;
        for (auto* card : cards())
            ids.push_back(card->workflow().id);
        return ids;
    }

    // Gives null when the task is not listed at present, so tests check the result before using
    // it.
    DiscoveryCard* card(WorkflowID id) const
    {
        for (auto* card : cards()) {
            if (card->workflow().id == id)
                return card;
        }
        return nullptr;
    }

    // Focus needs an active window, and clicks need cards that have been laid out, so such tests
    // call this first. A failed wait ends just this method, not the test that called it.
    void showActive() const
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

std::vector<WorkflowID> idsOf(const std::vector<WorkflowDefinition>& definitions)
{
    std::vector<WorkflowID> ids;
    for (const auto& definition : definitions)
        ids.push_back(definition.id);
    return ids;
}

// Without a category this is the whole catalog. Catalog order is kept, which is what the screen
// shows when there is no query.
std::vector<WorkflowID> catalogIDs(std::optional<WorkflowCategory> category = std::nullopt)
{
    std::vector<WorkflowID> ids;
    for (const auto& definition : WorkflowCatalog::all()) {
        if (!category || definition.category == *category)
            ids.push_back(definition.id);
    }
    return ids;
}

// Builds an answer to put into the model directly, so a test can choose candidates and provider
// without running an interpretation.
DiscoveryResult answer(std::vector<WorkflowID> candidates, bool clarify, std::string provider = "Catalog")
{
    return DiscoveryResult{std::move(candidates), clarify, std::move(provider), {}};
}

// Headings and the request block

TEST(DiscoveryView, headingsTellHomeFromExplore)
{
    Screen screen;
    EXPECT_EQ(screen.label("search.title"), QStringLiteral("What's quillet?"));
    EXPECT_TRUE(screen.shows("search.eyebrow.home"));
    EXPECT_FALSE(screen.shows("search.eyebrow.explore"));

    // The view takes up the change within this call, so the checks follow at once.
    modelState(*screen.model).setSection(AppSection::explore);
    EXPECT_EQ(screen.label("search.title"), QStringLiteral("Find your next shortcut."));
    EXPECT_FALSE(screen.shows("search.eyebrow.home"));
    EXPECT_TRUE(screen.shows("search.eyebrow.explore"));
    EXPECT_EQ(screen.find<Eyebrow>("search.eyebrow.explore")->text(), QStringLiteral("YOUR LOCAL TOOLKIT"));
    EXPECT_EQ(screen.label("search.tagline"), QStringLiteral("Just say what you need."));
}

TEST(DiscoveryView, emptyQueryListsTheCategoryInCatalogOrderWithoutRequestBlock)
{
    Screen screen;
    EXPECT_EQ(screen.listed(), catalogIDs());
    // The number is fixed on purpose of comparison with the text: adding a task to the catalog
    // means changing it here and in the Spanish test below.
    EXPECT_EQ(screen.label("search.count"), QStringLiteral("48 tasks"));
    EXPECT_TRUE(screen.shows("search.eyebrow.start"));
    EXPECT_FALSE(screen.shows("search.eyebrow.forYou"));
    EXPECT_FALSE(screen.shows("search.request"));
    EXPECT_TRUE(screen.shows("search.shortcut"));
    EXPECT_FALSE(screen.shows("search.clear"));

    // Spaces are a request: the block appears, while the search finds no word and lists everything.
    screen.model->setQuery(QStringLiteral("   "));
    // The request block goes by whether the query is empty, without trimming. Three spaces
    // therefore show it, although they give the search no word to match.
    EXPECT_TRUE(screen.shows("search.request"));
    EXPECT_TRUE(screen.shows("search.interpret"));
    EXPECT_TRUE(screen.shows("search.eyebrow.forYou"));
    EXPECT_FALSE(screen.shows("search.eyebrow.start"));
    EXPECT_TRUE(screen.shows("search.clear"));
    EXPECT_FALSE(screen.shows("search.shortcut"));
    EXPECT_EQ(screen.listed(), catalogIDs());

    screen.find<QAbstractButton>("search.clear")->click();
    EXPECT_EQ(screen.model->query(), QString());
    EXPECT_FALSE(screen.shows("search.request"));
}

TEST(DiscoveryView, listsTheRankedSearchOfTheQuery)
{
    Screen screen;
    for (const char* query : {"combine pdfs", "resize my photos", "checksum", "make my photos smaller"}) {
        screen.model->setQuery(QString::fromUtf8(query));
        const auto expected = idsOf(CatalogSearch::definitions(query));
        ASSERT_FALSE(expected.empty()) << query;
        EXPECT_EQ(screen.listed(), expected) << query;
        EXPECT_EQ(screen.label("search.count"), QString::number(expected.size()) + QStringLiteral(" tasks")) << query;
    }
    screen.model->setQuery(QStringLiteral("combine pdfs"));
    EXPECT_EQ(screen.listed().front(), WorkflowID::mergePDF);

    // The ranking within a category.
    screen.model->setCategory(WorkflowCategory::images);
    EXPECT_EQ(screen.listed(), idsOf(CatalogSearch::definitions("combine pdfs", WorkflowCategory::images)));
}

TEST(DiscoveryView, categoryChipsFilterAndShowTheSelection)
{
    Screen screen;
    struct Case
    {
        const char* chip;
        std::optional<WorkflowCategory> category;
    };
    // The entry without a category comes last, so the loop ends with that chip selected, as the
    // repeated click after it needs.
    const Case cases[] = {
        {"category.pdf", WorkflowCategory::pdf},
        {"category.images", WorkflowCategory::images},
        {"category.files", WorkflowCategory::files},
        {"category.media", WorkflowCategory::media},
        {"category.documents", WorkflowCategory::documents},
        {"category.all", std::nullopt},
    };
    for (const auto& c : cases) {
        screen.find<QAbstractButton>(c.chip)->click();
        EXPECT_EQ(screen.model->category(), c.category) << c.chip;
        EXPECT_EQ(screen.listed(), catalogIDs(c.category)) << c.chip;
        // Looks at all six chips after each click, so a chip that stays checked beside the new one
        // is caught too.
        for (const auto& other : cases)
            EXPECT_EQ(screen.find<QAbstractButton>(other.chip)->isChecked(), other.category == c.category)
                << c.chip << " " << other.chip;
    }
    // Choosing the selected chip again keeps it selected.
    screen.find<QAbstractButton>("category.all")->click();
    EXPECT_TRUE(screen.find<QAbstractButton>("category.all")->isChecked());
}

TEST(DiscoveryView, chipsWrapIntoTwoRowsOfThreeWhenNarrow)
{
    CategoryChips chips(identityTranslator());
    // The preferred width is the narrowest that still fits one row. The test uses it as the limit:
    // at this width there is one row, one pixel less gives two.
    const int oneRow = chips.sizeHint().width();
    chips.resize(oneRow, chips.heightForWidth(oneRow));
    chips.show();
    EXPECT_TRUE(chips.fitsOneRow(oneRow));
    // The same height on screen plus a place to the right of the chip before it means that the
    // last chip did not wrap.
    EXPECT_EQ(chips.chip(WorkflowCategory::documents)->y(), chips.chip(std::nullopt)->y());
    EXPECT_GT(chips.chip(WorkflowCategory::documents)->x(), chips.chip(WorkflowCategory::media)->x());

    const int narrow = oneRow - 1;
    chips.resize(narrow, chips.heightForWidth(narrow));
    EXPECT_FALSE(chips.fitsOneRow(narrow));
    EXPECT_GT(chips.heightForWidth(narrow), chips.heightForWidth(oneRow));
    auto* first = chips.chip(std::nullopt);
    // With three chips to a row, this one starts the second row: the same left edge as the first
    // chip, and one chip height plus the spacing further down.
    auto* fourth = chips.chip(WorkflowCategory::files);
    EXPECT_EQ(fourth->x(), first->x());
    EXPECT_EQ(fourth->y(), first->y() + first->height() + CategoryChips::spacing);
    EXPECT_EQ(chips.chip(WorkflowCategory::images)->y(), first->y());
    EXPECT_EQ(chips.chip(WorkflowCategory::documents)->y(), fourth->y());
    // The minimum width must allow the two-row form, or a layout would never let the chips become
    // narrow enough to wrap.
    EXPECT_LE(chips.minimumSizeHint().width(), narrow);
}

// The discovery answer

TEST(DiscoveryView, showsTheAnswerCandidatesUntilTheQueryChanges)
{
    Screen screen;
    const QString query = QStringLiteral("make my photos smaller");
    screen.model->setQuery(query);
    EXPECT_EQ(screen.label("search.source"), QStringLiteral("Local catalog search"));

    modelState(*screen.model)
        .setDiscovery(answer({WorkflowID::mergePDF, WorkflowID::resizeImages}, false, "On-device model"));
    EXPECT_EQ(screen.listed(), (std::vector{WorkflowID::mergePDF, WorkflowID::resizeImages}));
    EXPECT_EQ(screen.label("search.count"), QStringLiteral("2 tasks"));
    EXPECT_EQ(screen.label("search.source"), QStringLiteral("On-device model"));

    // Only the selected category's candidates.
    screen.model->setCategory(WorkflowCategory::images);
    EXPECT_EQ(screen.listed(), std::vector{WorkflowID::resizeImages});
    EXPECT_EQ(screen.label("search.count"), QStringLiteral("1 task"));

    // One more character: the model drops the answer and the screen is back to the live search.
    screen.model->setQuery(query + QStringLiteral("!"));
    EXPECT_EQ(screen.listed(), idsOf(CatalogSearch::definitions("make my photos smaller!", WorkflowCategory::images)));
    EXPECT_EQ(screen.label("search.source"), QStringLiteral("Local catalog search"));
}

TEST(DiscoveryView, anAnswerOutsideTheCategoryShowsTheEmptyStateAndBrowseAllResets)
{
    Screen screen;
    screen.model->setQuery(QStringLiteral("combine pdfs"));
    screen.model->setCategory(WorkflowCategory::media);
    // The single candidate is a PDF task and the category is media, so nothing is left to list.
    // The screen must not fall back to the live search here.
    modelState(*screen.model).setDiscovery(answer({WorkflowID::mergePDF}, false));
    EXPECT_TRUE(screen.listed().empty());
    EXPECT_TRUE(screen.shows("search.empty"));
    EXPECT_FALSE(screen.shows("search.results"));
    EXPECT_EQ(screen.label("search.emptyTitle"), QStringLiteral("No matching task yet"));

    // One click has to clear three things: query, category and answer. Leaving any of them could
    // keep the list short or empty.
    screen.find<QPushButton>("search.browseAll")->click();
    EXPECT_EQ(screen.model->query(), QString());
    EXPECT_EQ(screen.model->category(), std::nullopt);
    EXPECT_EQ(screen.model->discovery(), std::nullopt);
    EXPECT_EQ(screen.listed(), catalogIDs());
    EXPECT_FALSE(screen.shows("search.empty"));

    // A request the search refuses.
    screen.model->setQuery(QStringLiteral("redact this pdf"));
    // No answer and no category is set at this point, so the empty list comes from the search
    // itself.
    EXPECT_TRUE(screen.listed().empty());
    EXPECT_TRUE(screen.shows("search.empty"));
}

TEST(DiscoveryView, clarificationFollowsTheLocalResolutionThenTheAnswer)
{
    Screen screen;
    const char* ambiguous = "make my photos smaller";
    // The test depends on how the local resolver rates these two queries. Checking that first
    // makes a change in the resolver fail here and not in the screen's checks below.
    ASSERT_TRUE(IntentResolver::local(ambiguous).needsClarification);
    const char* clear = "combine pdfs";
    ASSERT_FALSE(IntentResolver::local(clear).needsClarification);

    // No answer exists yet, so the local resolution decides, and it asks for a choice.
    screen.model->setQuery(QString::fromUtf8(ambiguous));
    EXPECT_TRUE(screen.shows("search.clarification"));
    EXPECT_EQ(screen.label("search.clarification"),
        QStringLiteral("Which result do you want? Choose a task below, then review its settings."));
    // An answer overrules the local resolution. Here it says no where the local one says yes;
    // further down it is the other way round.
    modelState(*screen.model).setDiscovery(answer({WorkflowID::compressImages}, false));
    EXPECT_FALSE(screen.shows("search.clarification"));

    screen.model->setQuery(QString::fromUtf8(clear));
    EXPECT_FALSE(screen.shows("search.clarification"));
    modelState(*screen.model).setDiscovery(answer({WorkflowID::mergePDF, WorkflowID::splitPDF}, true));
    EXPECT_TRUE(screen.shows("search.clarification"));

    // The empty request needs no clarification, even though every score ties.
    screen.model->setQuery(QString());
    // Emptying the query also dropped the answer that asked for a choice, so this case rests on
    // the local resolution.
    EXPECT_FALSE(screen.shows("search.clarification"));
    // Return in the empty field may publish an answer that asks to choose; with no request there is nothing
    // to clarify.
    modelState(*screen.model).setDiscovery(answer({WorkflowID::mergePDF, WorkflowID::splitPDF}, true));
    EXPECT_FALSE(screen.shows("search.clarification"));
}

TEST(DiscoveryView, understandControlTurnsIntoThinkingAndCancelKeepsTheShownAnswer)
{
    Screen screen;
    screen.model->setQuery(QStringLiteral("make my photos smaller"));
    // Looked up once and kept, as the same button is checked again while a task runs.
    auto* understand = screen.find<QPushButton>("search.interpret");
    EXPECT_TRUE(screen.shows("search.interpret"));
    EXPECT_TRUE(understand->isEnabled());
    EXPECT_FALSE(screen.shows("search.cancel"));

    // Never disabled, also while a task runs.
    modelState(*screen.model).setIsRunning(true);
    EXPECT_TRUE(understand->isEnabled());

    // Kept in a variable so that the answer after cancelling can be compared as a whole with the
    // one before.
    const auto shown = answer({WorkflowID::compressImages, WorkflowID::resizeImages}, true);
    modelState(*screen.model).setDiscovery(shown);
    // Sets the thinking state without starting any work, so the test does not depend on timing.
    // The answer set just before stays in place meanwhile.
    modelState(*screen.model).setResolvingIntent(true);
    EXPECT_FALSE(screen.shows("search.interpret"));
    EXPECT_TRUE(screen.shows("search.cancel"));
    EXPECT_TRUE(screen.shows("search.thinking"));
    EXPECT_EQ(screen.label("search.thinkingCaption"), QStringLiteral("Thinking on this computer…"));
    EXPECT_TRUE(screen.find<QPushButton>("search.cancel")->isEnabled());

    screen.find<QPushButton>("search.cancel")->click();
    EXPECT_FALSE(screen.model->resolvingIntent());
    // Cancelling ends the thinking state and nothing else: answer, query and listed cards stay as
    // they were.
    EXPECT_EQ(screen.model->discovery(), shown);
    EXPECT_EQ(screen.model->query(), QStringLiteral("make my photos smaller"));
    EXPECT_TRUE(screen.shows("search.interpret"));
    EXPECT_FALSE(screen.shows("search.cancel"));
    EXPECT_EQ(screen.listed(), shown.candidates);
}

TEST(DiscoveryView, understandAndReturnAskForAnInterpretation)
{
    Screen screen;
    screen.model->setQuery(QStringLiteral("make my photos smaller"));
    screen.find<QPushButton>("search.interpret")->click();
    // The answer arrives later through the event loop, so the test waits for it and does not check
    // straight after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.model->discovery().has_value(); }));
    EXPECT_FALSE(screen.model->resolvingIntent());
    EXPECT_EQ(screen.model->discovery(), IntentResolver::local("make my photos smaller"));

    // Return does the same, also in an empty field.
    screen.model->setQuery(QString());
    // The answer from the click must be gone by now, or the wait after the key press would end at
    // once on the old one.
    ASSERT_FALSE(screen.model->discovery().has_value());
    QTest::keyClick(screen.field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.model->discovery().has_value(); }));
    EXPECT_EQ(screen.model->discovery(), IntentResolver::local(""));
}

// The field, focus and cards

TEST(DiscoveryView, typingGoesToTheModelAndKeepsFieldAndCards)
{
    Screen screen;
    screen.showActive();
    auto* field = screen.field();
    auto* resizeCard = screen.card(WorkflowID::resizeImages);
    ASSERT_NE(resizeCard, nullptr);

    field->setFocus();
    QTest::keyClicks(field, "resize");
    EXPECT_EQ(screen.model->query(), QStringLiteral("resize"));
    EXPECT_EQ(screen.field(), field);
    EXPECT_EQ(field->text(), QStringLiteral("resize"));
    EXPECT_EQ(field->cursorPosition(), 6);
    EXPECT_EQ(screen.listed(), idsOf(CatalogSearch::definitions("resize")));
    EXPECT_EQ(screen.card(WorkflowID::resizeImages), resizeCard);

    // An edit in the middle keeps the cursor where the user typed.
    field->setCursorPosition(2);
    QTest::keyClicks(field, "x");
    EXPECT_EQ(screen.model->query(), QStringLiteral("rexsize"));
    EXPECT_EQ(field->cursorPosition(), 3);

    // Only the model's own changes are written into the field.
    screen.model->setQuery(QStringLiteral("merge"));
    EXPECT_EQ(field->text(), QStringLiteral("merge"));
    EXPECT_EQ(screen.field(), field);
}

TEST(DiscoveryView, searchFieldTakesFocusWhenShownAndOnEveryNewToken)
{
    Screen screen;
    screen.showActive();
    auto* field = screen.field();
    // Focus may arrive with a later event, so the test waits for it in place of checking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    // Focus is first moved away; otherwise the field would still have it and the new token would
    // prove nothing.
    screen.find<QAbstractButton>("category.images")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }));
    // A new random id differs from the one before, and it is this change that asks for focus. The
    // value itself carries no meaning.
    modelState(*screen.model).setSearchFocusToken(QUuid::createUuid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    // Shown again, as when the window comes back to the search screen.
    screen.view->hide();
    screen.other->setFocus();
    // Wait until focus has really settled elsewhere, so that getting it back can be put down to
    // showing the view again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.other->hasFocus(); }));
    screen.view->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
}

TEST(DiscoveryView, choosingACardSelectsItsTask)
{
    Screen screen;
    screen.showActive();
    screen.model->setQuery(QStringLiteral("combine pdfs"));
    // The new query rearranges the cards. Handling the pending events lets the layout finish, so
    // the click positions below are worked out from final sizes.
    QApplication::processEvents();
    auto* card = screen.card(WorkflowID::mergePDF);
    ASSERT_NE(card, nullptr);
    ASSERT_GT(card->height(), 0);

    // A click in the card's empty lower corner, away from its texts.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 12, card->height() - 8));
    ASSERT_TRUE(screen.model->workflow().has_value());
    EXPECT_EQ(screen.model->workflow()->id, WorkflowID::mergePDF);

    // The texts let clicks through to the card: a click on the window where the title is.
    modelState(*screen.model).setWorkflow(std::nullopt);
    auto* title = card->findChild<QLabel*>(QStringLiteral("card.title"));
    // The click goes to the window and not to a widget, so Qt itself picks what lies under the
    // point. Sent straight to the card, it would pass even if the label swallowed clicks. The
    // title's centre is therefore mapped to window coordinates.
    QTest::mouseClick(
        screen.window->windowHandle(), Qt::LeftButton, {}, title->mapTo(screen.window.get(), title->rect().center()));
    ASSERT_TRUE(screen.model->workflow().has_value());
    EXPECT_EQ(screen.model->workflow()->id, WorkflowID::mergePDF);

    // Outside the rounded corner nothing is hit.
    modelState(*screen.model).setWorkflow(std::nullopt);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 1, card->height() - 1));
    // The last pixel of the card's rectangle lies outside its rounded corner, so being inside the
    // rectangle is not enough to be hit. The task was cleared before the click, so the earlier
    // choice cannot hide a wrong hit.
    EXPECT_FALSE(screen.model->workflow().has_value());
}

TEST(DiscoveryView, gridUsesAdaptiveColumnsOfAtLeast250)
{
    // With a spacing of 14, two columns need 250 + 14 + 250 = 514 and three need 778. One pixel
    // less drops a column, but a grid narrower than 250 still has one.
    const std::pair<int, int> cases[] = {{249, 1}, {250, 1}, {513, 1}, {514, 2}, {777, 2}, {778, 3}};
    for (auto [width, columns] : cases)
        EXPECT_EQ(TaskGrid::columnCount(width), columns) << width;

    // Four items in three columns: the second row starts below the tallest item of the first.
    TaskGrid grid;
    std::vector<QWidget*> items;
    // The tallest of the first three is the middle one, so taking the height of the first or the
    // last item in a row would give a wrong result.
    for (int height : {100, 160, 120, 90}) {
        auto* item = new QWidget(&grid);
        item->setMinimumHeight(height);
        items.push_back(item);
    }
    grid.setItems(items);
    // Row heights plus one gap: 160 + 14 + 90 = 264.
    EXPECT_EQ(grid.heightForWidth(778), 160 + TaskGrid::spacing + 90);
    grid.resize(778, grid.heightForWidth(778));
    grid.show();
    // Two gaps are taken off before dividing: (778 - 28) / 3 = 250, with no remainder.
    const int column = (778 - 2 * TaskGrid::spacing) / 3;
    // Items are stretched to the height of their row: those asking for 100 and 120 also get 160.
    // Their left edges are 0, 264 and 528.
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(items[static_cast<std::size_t>(index)]->geometry(),
            QRect(index * (column + TaskGrid::spacing), 0, column, 160))
            << index;
    // The second row starts at 160 + 14 = 174. Its item keeps the column width although it is
    // alone there, and its height is that of its own row.
    EXPECT_EQ(items[3]->geometry(), QRect(0, 160 + TaskGrid::spacing, column, 90));

    // Left out, an item is hidden; the order is the one given.
    grid.setItems({items[2], items[0]});
    // An item left out is hidden but still exists, so it can be given to the grid again later.
    EXPECT_TRUE(items[1]->isHidden());
    EXPECT_EQ(items[2]->x(), 0);
    EXPECT_EQ(items[0]->x(), column + TaskGrid::spacing);
}

TEST(DiscoveryView, cardsAreAtLeast126Tall)
{
    Screen screen;
    screen.showActive();
    // The cards are measured after the window is shown, when the height comes from the layout.
    for (auto* card : screen.cards())
        EXPECT_GE(card->height(), DiscoveryCard::minimumCardHeight) << card->objectName().toStdString();
}

TEST(DiscoveryView, controlsCarryIdentifiersAndAccessibleNames)
{
    Screen screen;
    screen.model->setQuery(QStringLiteral("make my photos smaller"));
    // Other code and assistive tools find widgets by these names, so renaming one breaks the
    // lookup even if the screen looks the same.
    for (const char* name : {"search.tasks", "search.interpret", "search.clarification", "workflow.images.compress"})
        EXPECT_NE(screen.view->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(screen.field()->accessibleName(), QStringLiteral("Search tasks"));
    EXPECT_EQ(screen.find<QAbstractButton>("search.clear")->accessibleName(), QStringLiteral("Clear search"));

    modelState(*screen.model).setResolvingIntent(true);
    screen.model->setCategory(WorkflowCategory::media);
    // This search also finds hidden buttons, so the cancel button, the chips and the controls of
    // the empty state need a name whether or not they are on screen.
    for (auto* button : screen.view->findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    for (const auto& definition : WorkflowCatalog::all()) {
        auto* card
            = screen.view->findChild<DiscoveryCard*>(QStringLiteral("workflow.") + qText(rawValue(definition.id)));
        // A task outside the current results may have no card, so a missing one is passed over
        // here.
        if (card) {
            EXPECT_EQ(card->accessibleName(), qText(definition.title));
        }
    }
    EXPECT_EQ(screen.field()->placeholderText(), QStringLiteral("Try “combine PDFs” or “resize my photos”"));
}

TEST(DiscoveryView, switchingToSpanishRetranslatesEverythingInPlace)
{
    Screen screen;
    // Taken before the language changes, to show below that the card is translated and not
    // replaced.
    auto* mergeCard = screen.card(WorkflowID::mergePDF);
    ASSERT_NE(mergeCard, nullptr);
    const auto& merge = WorkflowCatalog::definition(WorkflowID::mergePDF);

    screen.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    EXPECT_EQ(screen.label("search.title"), QString::fromUtf8("¿Qué es quillet?"));
    EXPECT_EQ(screen.card(WorkflowID::mergePDF), mergeCard);
    EXPECT_EQ(mergeCard->title(), QString::fromStdString(L10n::text(merge.title, "es")));
    EXPECT_EQ(mergeCard->subtitle(), QString::fromStdString(L10n::text(merge.subtitle, "es")));
    // The Spanish must really differ from the English, or a title without a translation would pass
    // the check above.
    EXPECT_NE(mergeCard->title(), qText(merge.title));
    EXPECT_EQ(screen.label("search.count"), QStringLiteral("48 tareas"));
    EXPECT_EQ(screen.find<Eyebrow>("search.eyebrow.start")->text(), QString::fromUtf8("UN BUEN PUNTO DE PARTIDA"));
    EXPECT_EQ(screen.find<QAbstractButton>("category.all")->text(), QStringLiteral("Todas las tareas"));
    EXPECT_EQ(screen.find<QAbstractButton>("category.pdf")->text(),
        QString::fromStdString(L10n::text(displayName(WorkflowCategory::pdf), "es")));
    EXPECT_EQ(screen.field()->accessibleName(), QString::fromStdString(L10n::text("Search tasks", "es")));

    // The request block needs a query to appear, so its texts are checked after one is set.
    screen.model->setQuery(QStringLiteral("combinar pdf"));
    EXPECT_EQ(screen.find<QPushButton>("search.interpret")->text(), QString::fromUtf8("Entender mi petición"));
    EXPECT_EQ(screen.label("search.source"), QString::fromUtf8("Búsqueda en el catálogo local"));

    screen.defaults.setString(UserDefaults::languageKey, QStringLiteral("en"));
    // Going back must restore the catalog's own English, so a card has to translate from the
    // original text and not from what it shows.
    EXPECT_EQ(mergeCard->title(), qText(merge.title));
    EXPECT_EQ(screen.label("search.title"), QStringLiteral("What's quillet?"));
}

TEST(DiscoveryView, everyTextOfTheScreenHasASpanishEntry)
{
    // This list is kept by hand: a text added to the screen is checked only once it is entered
    // here. The provider names belong to it because the source label shows them, and the last two
    // are the nouns of the count.
    const std::string_view texts[] = {
        DiscoveryView::homeEyebrow,
        DiscoveryView::exploreEyebrow,
        DiscoveryView::homeTitle,
        DiscoveryView::exploreTitle,
        DiscoveryView::tagline,
        DiscoveryView::fieldPlaceholder,
        DiscoveryView::fieldName,
        DiscoveryView::clearName,
        DiscoveryView::thinking,
        DiscoveryView::cancelTitle,
        DiscoveryView::understandTitle,
        DiscoveryView::localSource,
        DiscoveryView::clarification,
        DiscoveryView::startEyebrow,
        DiscoveryView::forYouEyebrow,
        DiscoveryView::emptyTitle,
        DiscoveryView::emptyDescription,
        DiscoveryView::browseAllTitle,
        DiscoveryView::footerTitle,
        DiscoveryView::footerLine,
        CategoryChips::allTitle,
        IntentResolver::localProvider,
        OnDeviceIntentProvider::providerName,
        "task",
        "tasks",
    };
    // An entry whose Spanish equals its English fails as well, since the two cases look the same
    // from here.
    for (auto text : texts)
        EXPECT_NE(L10n::text(text, "es"), text) << text;
}

} // namespace
