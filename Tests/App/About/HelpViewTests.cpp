#include "About/HelpView.h"

#include "Common/UserDefaults.h"
#include "Components/Palette.h"
#include "Model/AppModel.h"
#include "Shell/MainWindow.h"

#include "App/Support/AppModelFakes.h"
#include "App/Support/WidgetLookup.h"

#include "Support/FeedbackTopic.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using namespace Quillet;

namespace {

class HelpViewTest : public testing::Test
{
public:
    QuilletTest::ModelFolder folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QDialog> sheet;
    // Not owned here: the dialog is its Qt parent and deletes it, so this pointer dangles once the
    // sheet is reset.
    HelpView* view = nullptr;
    int dismissals = 0;

    // The view was given a reference to the model, so the dialog that owns the view has to be
    // destroyed first.
    void TearDown() override
    {
        sheet.reset();
        model.reset();
    }

    // The address goes into the settings before basicServices() is called, because the model is
    // built from what that call returns. Without an argument the address is empty.
    void make(const QString& supportEmail = {})
    {
        folder.settings.supportEmail = supportEmail;
        model = std::make_unique<AppModel>(folder.basicServices());
        sheet = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(sheet.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new HelpView(
            *model, [this] { ++dismissals; }, sheet.get());
        layout->addWidget(view);
    }

    QString label(const char* name) { return QuilletTest::labelText(*view, name); }
    QPushButton* button(const char* name) { return QuilletTest::expectedChild<QPushButton>(*view, name); }
};

struct LanguageCase
{
    const char* language;
    const char* title;
    const char* secondStep;
    const char* done;
    const char* troubleshooting;
};

class HelpLanguageTest : public HelpViewTest, public testing::WithParamInterface<LanguageCase>
{
};

TEST_P(HelpLanguageTest, showsTheTitleTheThreeNumberedStepsAndTheTroubleshootingAtItsWidth)
{
    // Stored before make(), so this covers the language a new view starts with, not a switch while
    // it is open.
    folder.defaults.setString(UserDefaults::languageKey, QString::fromLatin1(GetParam().language));
    make(QStringLiteral("help@quillet.example"));
    sheet->show();
    EXPECT_EQ(label("help.title"), QString::fromUtf8(GetParam().title));
    // For step 2 the lookup is "help.step2.number" and the expected text is "2".
    for (int step = 1; step <= 3; ++step)
        EXPECT_EQ(label(QStringLiteral("help.step%1.number").arg(step).toLatin1().constData()), QString::number(step));
    EXPECT_EQ(label("help.step2.title"), QString::fromUtf8(GetParam().secondStep));
    // The table holds only the opening sentence, so the rest of the paragraph may change without
    // failing this check.
    EXPECT_TRUE(label("help.troubleshooting").startsWith(QString::fromUtf8(GetParam().troubleshooting)));
    EXPECT_EQ(button("help.done")->text(), QString::fromUtf8(GetParam().done));
    EXPECT_EQ(button("help.mail")->text(), QStringLiteral("help@quillet.example"));
    EXPECT_EQ(view->width(), HelpView::sheetWidth);

    const std::filesystem::path artifacts = QUILLET_TEST_ARTIFACTS;
    std::filesystem::create_directories(artifacts);
    // The language is part of the name, giving help-sheet-en.png and help-sheet-es.png, so the two
    // runs do not overwrite each other's picture.
    const auto file = artifacts / ("help-sheet-" + std::string(GetParam().language) + ".png");
    EXPECT_TRUE(sheet->grab().save(QString::fromStdString(file.string()))) << file;
}

INSTANTIATE_TEST_SUITE_P(Languages,
    HelpLanguageTest,
    testing::Values(LanguageCase{"en", "Help & feedback", "Choose and review", "Done",
                        "If something goes wrong, check the message in Activity."},
        LanguageCase{"es", "Ayuda y comentarios", "Elige y revisa", "Listo",
            "Si algo sale mal, revisa el mensaje en Actividad."}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.language); });

// Switching the appearance while help is open: the explanations follow, both ways.
TEST_F(HelpViewTest, secondaryTextsFollowAnAppearanceSwitch)
{
    // The palette belongs to the whole application and would leak into later tests, so it is kept
    // here and put back on the last line.
    const QPalette start = QApplication::palette();
    make();
    sheet->show();
    auto* troubleshooting = QuilletTest::expectedChild<QLabel>(*view, "help.troubleshooting");
    auto* step = QuilletTest::expectedChild<QLabel>(*view, "help.step2.text");
    // Reads the application palette anew on each call, so the same check serves before and after
    // both switches.
    const auto follows = [&] {
        for (const QLabel* label : {troubleshooting, step})
            if (label->palette().color(QPalette::WindowText) != Palette::secondaryForeground(QApplication::palette()))
                return false;
        return true;
    };
    ASSERT_TRUE(follows());
    // Qt works out the remaining colours from the button and window colours given. The window goes
    // dark first and light afterwards, so at least one of the two switches is a real change
    // whatever the starting palette was.
    QApplication::setPalette(QPalette(QColor(232, 232, 232), QColor(45, 45, 45)));
    EXPECT_TRUE(QTest::qWaitFor(follows));
    QApplication::setPalette(QPalette(QColor(20, 20, 20), QColor(245, 245, 245)));
    EXPECT_TRUE(QTest::qWaitFor(follows));
    QApplication::setPalette(start);
}

TEST_F(HelpViewTest, withoutAValidSupportAddressNoMailLinkIsShown)
{
    make(QStringLiteral("not an address"));
    sheet->show();
    // The button exists even without a usable address; the lookup expects to find it, and only its
    // visibility changes.
    EXPECT_FALSE(QuilletTest::shown(button("help.mail"), view));
}

TEST_F(HelpViewTest, returnActivatesDoneWhichDismissesTheSheet)
{
    make();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    EXPECT_TRUE(button("help.done")->isDefault());
    // The key goes to the dialog, not to the button, so the dismissal depends on Done being the
    // dialog's default button.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(dismissals, 1);
}

struct ContactCase
{
    const char* button;
    FeedbackTopic topic;
};

class HelpContactTest : public HelpViewTest, public testing::WithParamInterface<ContactCase>
{
};

TEST_P(HelpContactTest, theMainWindowClosesHelpAndOpensTheFeedbackSheetOnTheTopic)
{
    make();
    MainWindow window(*model, {}, standardScreens());
    window.show();
    model->setShowHelp(true);
    HelpView* help = nullptr;
    // The assignment inside the condition keeps the pointer once the window has created its own
    // HelpView. The view built by make() belongs to another dialog and is not found here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (help = window.findChild<HelpView*>()) != nullptr; }));
    QuilletTest::expectedChild<QPushButton>(*help, GetParam().button)->click();
    // The model has changed by the time click() returns, whereas the widgets are given time below
    // to follow it.
    EXPECT_FALSE(model->showHelp());
    EXPECT_EQ(model->feedbackTopic(), GetParam().topic);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Both halves must hold at once: help is gone from the window and the feedback sheet has
        // taken its place.
        return !window.findChild<HelpView*>() && window.findChild<QWidget*>(QStringLiteral("feedback.topic"));
    }));
}

INSTANTIATE_TEST_SUITE_P(Contacts,
    HelpContactTest,
    testing::Values(ContactCase{"help.contact", FeedbackTopic::help},
        ContactCase{"help.feedback", FeedbackTopic::feedback}),
    [](const testing::TestParamInfo<ContactCase>& info) {
        return info.param.topic == FeedbackTopic::help ? std::string("support") : std::string("feedback");
    });

} // namespace
