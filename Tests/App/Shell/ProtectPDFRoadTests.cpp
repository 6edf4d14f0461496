#include "App/Support/WindowRoad.h"

#include "Support/ExternalTools.h"
#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace QuilletTest::Road;
using QuilletTest::runTool;

namespace {

std::string contentsOf(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void clear(QLineEdit& field)
{
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_Backspace);
}

using ProtectPDFRoad = WindowRoad;

// The task's limit is 8 to 32 printable ASCII characters: a password with other characters leaves Run
// unavailable, so nothing is queued or published; an ASCII one protects the published copy.
TEST_F(ProtectPDFRoad, refusesANonASCIIPasswordThenProtectsTheCopyWithAnASCIIOne)
{
    const fs::path original = inputs / "Contract.pdf";
    QuilletTest::writeBytes(original, QuilletTest::PDFFixtures::letterPages(2));
    const auto originalBytes = QuilletTest::readBytes(original);
    MainWindow& window = showWindow();

    // Home: find the task by name.
    QLineEdit* search = nullptr;
    ASSERT_TRUE(settles([&] { return (search = shown<QLineEdit>(window, QStringLiteral("search.tasks"))); }));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("protect"));
    QAbstractButton* card = nullptr;
    ASSERT_TRUE(settles([&] {
        return (card = shown<QAbstractButton>(window, QStringLiteral("workflow.pdf.protect")));
    })) << "searching for protect does not offer the task";
    click(*card);

    chooseInputs(window, {qpath(original)});
    if (HasFatalFailure())
        return;
    chooseDestination(window);
    if (HasFatalFailure())
        return;

    QLineEdit* field = nullptr;
    ASSERT_TRUE(settles([&] { return (field = shown<QLineEdit>(window, QStringLiteral("pdf.password"))); }));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The folder panel has closed: the main window takes the keyboard again, and a click puts it in the field.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(settles([&] { return field->hasFocus(); }));

    // Long enough, but not ASCII: typed, masked, and refused.
    const QString accented = QStringLiteral("contraseña-ñandú");
    type(*field, accented);
    ASSERT_EQ(field->text(), accented);
    EXPECT_FALSE(field->displayText().contains(QStringLiteral("contrase")));
    auto* run = shown<QAbstractButton>(window, QStringLiteral("task.run"));
    ASSERT_NE(run, nullptr);
    // Everything else is in place once the page preview has arrived; only the password keeps Run unavailable.
    ASSERT_TRUE(settles([&] {
        auto* hint = shown<QLabel>(window, QStringLiteral("review.hint"));
        return hint && hint->text() == QStringLiteral("Review the files and task settings above before running.")
            && !shown<QWidget>(window, QStringLiteral("editing.previewLoading"));
    })) << "the review card does not say why Run is unavailable";
    EXPECT_FALSE(run->isEnabled());
    click(*run);
    EXPECT_TRUE(entriesOf(destination).empty()) << "a refused password published something";
    EXPECT_EQ(shown<QWidget>(window, QStringLiteral("task.cancel")), nullptr) << "a refused password was queued";

    // An ASCII password with a space and punctuation, typed over the refused one.
    clear(*field);
    ASSERT_EQ(field->text(), QString());
    const std::string password = "Quillet pass-42!";
    type(*field, QString::fromStdString(password));
    ASSERT_TRUE(settles([&] { return run->isEnabled(); })) << "Run stayed unavailable with a valid password";
    EXPECT_EQ(shown<QLabel>(window, QStringLiteral("review.hint")), nullptr);
    click(*run);
    ASSERT_TRUE(settles([&] { return shown<QWidget>(window, QStringLiteral("result.success")) != nullptr; }))
        << "the result card never showed";
    // The field forgets the password with the run.
    EXPECT_EQ(field->text(), QString());

    // On disk: one result folder with one PDF, which opens with the password only.
    const auto made = entriesOf(destination);
    ASSERT_EQ(made.size(), 1u);
    std::vector<fs::path> pdfs;
    for (const auto& entry : entriesOf(*made.begin()))
        if (entry.extension() == ".pdf")
            pdfs.push_back(entry);
    ASSERT_EQ(pdfs.size(), 1u);
    const fs::path folder = *made.begin();
    const std::string name = pdfs.front().filename().string();
    const auto opened = runTool({"qpdf", "--password=" + password, "--check", name}, folder);
    EXPECT_EQ(opened.status, 0) << opened.output;
    EXPECT_NE(opened.output.find("R = 6"), std::string::npos) << opened.output;
    const auto locked = runTool({"qpdf", "--check", name}, folder);
    EXPECT_NE(locked.status, 0) << locked.output;
    EXPECT_NE(locked.output.find("invalid password"), std::string::npos) << locked.output;
    const auto wrong = runTool({"qpdf", "--password=" + accented.toStdString(), "--check", name}, folder);
    EXPECT_NE(wrong.status, 0) << wrong.output;

    // The password is written nowhere in the clear: not in the copy, the journal or anything else stored.
    EXPECT_EQ(contentsOf(pdfs.front()).find(password), std::string::npos);
    ASSERT_TRUE(fs::exists(dataFolder / "Quillet" / "Jobs-v1.json"));
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        if (entry.is_regular_file() && entry.path().extension() != ".pdf") {
            EXPECT_EQ(contentsOf(entry.path()).find(password), std::string::npos) << entry.path();
        }
    EXPECT_EQ(QuilletTest::readBytes(original), originalBytes);
}

} // namespace
