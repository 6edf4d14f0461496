/*
 * Drives two whole tasks through the application window, from typed input to the files left on
 * disk: copying three files under a prefixed name, and trimming a clip to a typed end time. Both
 * tests put their sources in the shared inputs folder, open the workflow with them, edit a field,
 * run to a result and then inspect the published files. Each ends by checking that the sources
 * kept their bytes and that the inputs folder gained nothing.
 */
#include "App/Support/WindowRoad.h"

#include "Model/AppModel.h"
#include "Processors/MediaProbe.h"
#include "Support/FileFixtures.h"
#include "Support/MediaFixtures.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Quillet;
using namespace QuilletTest::Road;

namespace {

void writeText(const fs::path& file, const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the window can open it.
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file)
{
    const auto bytes = QuilletTest::readBytes(file);
    // The explicit length keeps any zero bytes, where a plain pointer would end the string at the
    // first one.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class FileAndMediaRoad : public WindowRoad
{
protected:
    // Callers poll this inside settles until it is non-null, because the field may not be on
    // screen yet.
    QLineEdit* field(const char* name) { return shown<QLineEdit>(window(), QString::fromLatin1(name)); }
};

TEST_F(FileAndMediaRoad, renamesThreeFilesWithAPrefixOnceTheirPlanIsReviewed)
{
    // A map iterates in key order, so files is filled alpha, beta, gamma; the numbers 001 to 003
    // expected below rest on that order.
    const std::map<std::string, std::string> originals{
        {"alpha.txt", "first file"}, {"beta.txt", "second file"}, {"gamma.txt", "third file"}};
    std::vector<fs::path> files;
    for (const auto& [name, content] : originals) {
        files.push_back(inputs / name);
        writeText(files.back(), content);
    }

    showWindow();
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    openWithInputs(WorkflowID::renameFiles, files);
    ASSERT_FALSE(HasFatalFailure());

    QLineEdit* prefix = nullptr;
    ASSERT_TRUE(settles([&] { return (prefix = field("extended.prefix")) != nullptr; })) << "no prefix field";
    prefix->setFocus();
    QTest::keyClicks(prefix, QStringLiteral("Trip-"));

    // The plan of the typed prefix, then its confirmation; Run waits for both.
    QCheckBox* reviewed = nullptr;
    // Plans for a half-typed prefix cannot match: the label needs the full "Trip-" and the third
    // file's number.
    ASSERT_TRUE(settles([&] {
        reviewed = shown<QCheckBox>(window(), QStringLiteral("files.reviewed"));
        const auto outputs = window().findChildren<QLabel*>(QStringLiteral("plan.output"));
        return reviewed && std::any_of(outputs.begin(), outputs.end(), [](const QLabel* label) {
            return label->isVisible() && label->text() == QStringLiteral("Trip-003-gamma.txt");
        });
    })) << "the plan of the typed prefix never showed";
    EXPECT_EQ(reviewed->text(), "I reviewed the names and folders for all 3 copies");
    auto* run = shown<QAbstractButton>(window(), QStringLiteral("task.run"));
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->isEnabled()) << "Run before the plan was reviewed";
    // Clicks near the left edge, since the default centre of a wide check box can fall outside the
    // part that responds.
    QTest::mouseClick(reviewed, Qt::LeftButton, {}, QPoint(6, reviewed->height() / 2));
    ASSERT_TRUE(reviewed->isChecked());

    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    saveScreenshot("rename-road.png");

    std::map<std::string, std::string> copies;
    // The name map is published beside the copies, so it is left out of the comparison.
    for (const auto& file : publishedFiles(destination, WorkflowID::renameFiles))
        if (file.filename() != FilePlanning::nameMapName)
            copies[file.filename().string()] = readText(file);
    EXPECT_EQ(copies,
        (std::map<std::string, std::string>{{"Trip-001-alpha.txt", "first file"}, {"Trip-002-beta.txt", "second file"},
            {"Trip-003-gamma.txt", "third file"}}));
    for (const auto& [name, content] : originals)
        EXPECT_EQ(readText(inputs / name), content) << name;
    EXPECT_EQ(entriesOf(inputs), (std::set<fs::path>(files.begin(), files.end())));
}

TEST_F(FileAndMediaRoad, trimsAClipToATimeTypedWithASpanishDecimalComma)
{
    const fs::path clip = QuilletTest::MediaFixtures::video(inputs / "clip.mp4", 3);
    const auto clipBytes = QuilletTest::readBytes(clip);
    app->model().defaults().setString(UserDefaults::languageKey, QStringLiteral("es"));
    ASSERT_EQ(window().locale().language(), QLocale::Spanish);

    showWindow();
    ASSERT_FALSE(HasFatalFailure());
    openWithInputs(WorkflowID::trimMedia, {clip});
    ASSERT_FALSE(HasFatalFailure());

    QLineEdit* end = nullptr;
    ASSERT_TRUE(settles([&] { return (end = field("media.end")) != nullptr; })) << "no end field";
    EXPECT_EQ(end->text(), "2");
    end->setFocus();
    // Selecting the existing "2" makes the typed text replace it instead of joining it.
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("1,5"));
    EXPECT_EQ(app->model().trimEnd(), 1.5);

    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(end->text(), "1,5");
    saveScreenshot("trim-road.png");

    std::vector<fs::path> clips;
    for (const auto& file : publishedFiles(destination, WorkflowID::trimMedia))
        if (file.extension() == ".mp4")
            clips.push_back(file);
    ASSERT_EQ(clips.size(), 1u) << "one trimmed clip";
    // Accepts 1.4 to 1.6 seconds, so a clip cut at the initial end of 2 would fail.
    EXPECT_NEAR(MediaProcessor::duration(MediaProcessor::probe(clips.front())), 1.5, 0.1);
    EXPECT_EQ(QuilletTest::readBytes(clip), clipBytes);
    EXPECT_EQ(entriesOf(inputs), (std::set<fs::path>{clip}));
}

} // namespace
