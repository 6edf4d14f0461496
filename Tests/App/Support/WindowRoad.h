#pragma once

// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFDocument.h"

#include "Common/UserDefaults.h"
#include "Shell/QuilletApplication.h"

#include "Catalog/Catalog.h"
#include "Files/SHA256.h"
#include "Runs/DurableExecutor.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The roads through the real program's window: its application object, its own panels, runner and stores,
// over a home of its own, and the moves of a person using them.
namespace QuilletTest::Road {

// Long enough for any healthy run on a loaded machine; only keeps a broken road from hanging the suite.
constexpr int patience = 60'000;

inline bool settles(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, patience);
}

inline QString qpath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// The one shown widget of that name; several screens may hold one each.
template <class Widget> Widget* shown(QWidget& window, const QString& name)
{
    for (auto* widget : window.findChildren<Widget*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

inline void click(QAbstractButton& button)
{
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
}

// Types `text` into the focused `field` key by key. QTest's own typing refuses characters outside ASCII, so
// those arrive as the key events a keyboard layout that has them sends: an unknown key carrying the character.
inline void type(QLineEdit& field, const QString& text)
{
    for (const QChar character : text) {
        if (character.unicode() < 0x80)
            QTest::keyClick(&field, character.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

inline QFileDialog* openDialog(QWidget& window)
{
    for (auto* dialog : window.findChildren<QFileDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Answers the open panel as a person would: types the paths into its file-name field and presses its
// confirming button. Several files are typed the way the dialog expects them: "a" "b".
inline void answer(QWidget& window, const QStringList& paths)
{
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(settles([&] { return (dialog = openDialog(window)) != nullptr; })) << "no file dialog opened";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(field, nullptr) << "the dialog is not Qt's own";
    ASSERT_NE(buttons, nullptr);
    QPushButton* confirm = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(confirm, nullptr);

    QString typed;
    if (paths.size() == 1) {
        typed = paths.front();
    } else {
        QStringList quoted;
        for (const QString& path : paths)
            quoted.append(QLatin1Char('"') + path + QLatin1Char('"'));
        typed = quoted.join(QLatin1Char(' '));
    }
    // Typing goes to the focused field of the active window only; until then the dialog writes its own selection
    // over the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog)) << "the dialog never became active";
    field->setFocus();
    ASSERT_TRUE(settles([&] { return field->hasFocus(); }));
    field->clear();
    type(*field, typed);
    if (field->completer() && field->completer()->popup())
        field->completer()->popup()->hide();
    ASSERT_EQ(field->text().toStdString(), typed.toStdString());
    ASSERT_TRUE(settles([&] { return confirm->isEnabled(); })) << "the dialog never accepts " << typed.toStdString();
    click(*confirm);
    ASSERT_TRUE(settles([&] { return openDialog(window) == nullptr; })) << "the dialog stayed open";
}

inline std::set<std::filesystem::path> entriesOf(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.insert(entry.path());
    return entries;
}

inline std::int64_t pagesOf(const std::filesystem::path& file)
{
    return Quillet::PDFProcessor::read(file).pageCount();
}

// The width of each page, in page order, rounded to points: fixtures tell their pages apart by width.
inline std::vector<long> pageWidthsOf(const std::filesystem::path& file)
{
    auto document = Quillet::PDFProcessor::read(file);
    std::vector<long> widths;
    for (auto& page : QPDFPageDocumentHelper(document.qpdf()).getAllPages()) {
        const auto box = page.getMediaBox().getArrayAsRectangle();
        widths.push_back(std::lround(box.urx - box.llx));
    }
    return widths;
}

// The rotation a viewer applies to each page, in page order.
inline std::vector<int> pageRotationsOf(const std::filesystem::path& file)
{
    auto document = Quillet::PDFProcessor::read(file);
    std::vector<int> rotations;
    for (auto& page : QPDFPageDocumentHelper(document.qpdf()).getAllPages())
        rotations.push_back(Quillet::PDFProcessor::rotation(page.getObjectHandle()));
    return rotations;
}

// The receipt of a published result folder, after checking that it lists every file of the folder with its
// size and digest (besides itself and the run report). Failures are reported as test failures.
inline Quillet::DurableExecutor::Receipt checkedReceipt(const std::filesystem::path& folder)
{
    using Quillet::DurableExecutor;
    const auto receiptBytes = QuilletTest::readBytes(folder / DurableExecutor::receiptName);
    auto receipt = Quillet::receiptFromJSON(nlohmann::json::parse(reinterpret_cast<const char*>(receiptBytes.data()),
        reinterpret_cast<const char*>(receiptBytes.data()) + receiptBytes.size()));
    EXPECT_FALSE(receipt.files.empty());
    std::set<std::filesystem::path> listed;
    for (const auto& entry : receipt.files) {
        const std::filesystem::path file = folder / entry.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << entry.name;
        if (!std::filesystem::is_regular_file(file))
            continue;
        const auto digest = Quillet::SHA256::ofFile(file, DurableExecutor::copyLimit);
        EXPECT_EQ(digest.hex, entry.sha256) << entry.name;
        EXPECT_EQ(digest.bytes, entry.bytes) << entry.name;
        listed.insert(file);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (!entry.is_directory() && name != DurableExecutor::receiptName && name != DurableExecutor::runReportName) {
            EXPECT_TRUE(listed.contains(entry.path())) << "unlisted " << name;
        }
    }
    return receipt;
}

// The files of the one result folder published in `destination` for `task`, in the receipt's order, after
// checking the folder's name and its receipt.
inline std::vector<std::filesystem::path> publishedFiles(const std::filesystem::path& destination,
    Quillet::WorkflowID task)
{
    std::vector<std::filesystem::path> files;
    const auto made = entriesOf(destination);
    EXPECT_EQ(made.size(), 1u);
    if (made.size() != 1)
        return files;
    const std::filesystem::path folder = *made.begin();
    const std::string title = Quillet::WorkflowCatalog::definition(task).title;
    EXPECT_TRUE(folder.filename().string().starts_with("Quillet — " + title + " — ")) << folder.filename();
    const auto receipt = checkedReceipt(folder);
    EXPECT_EQ(receipt.workflowID, task);
    for (const auto& entry : receipt.files)
        files.push_back(folder / entry.name);
    return files;
}

// The real program's application object and window over a private home: settings, the data folder and the
// journal all live in a temporary folder, with an inputs folder and a destination folder in it.
class WindowRoad : public testing::Test
{
protected:
    TemporaryDirectory root;
    std::filesystem::path inputs = root.path() / "inputs";
    std::filesystem::path destination = root.path() / "Combined";
    std::filesystem::path dataFolder = root.path() / "data";
    std::map<std::string, QByteArray> savedEnvironment;
    std::unique_ptr<QuilletApplication> app;

    void SetUp() override
    {
        // The test runner gives the process a private home too; this keeps a direct run just as private.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            savedEnvironment[name] = qgetenv(name);
        const std::filesystem::path home = root.path() / "home";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(root.path() / "runtime");
        std::filesystem::permissions(
            root.path() / "runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        qputenv("HOME", qpath(home).toUtf8());
        qputenv("XDG_CONFIG_HOME", qpath(root.path() / "config").toUtf8());
        qputenv("XDG_DATA_HOME", qpath(dataFolder).toUtf8());
        qputenv("XDG_CACHE_HOME", qpath(root.path() / "cache").toUtf8());
        qputenv("XDG_RUNTIME_DIR", qpath(root.path() / "runtime").toUtf8());
        ASSERT_EQ(UserDefaults::standardFolder(), qpath(root.path() / "config" / "Quillet"));

        std::filesystem::create_directories(inputs);
        std::filesystem::create_directories(destination);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        app = std::make_unique<QuilletApplication>();
    }

    void TearDown() override
    {
        app.reset();
        for (const auto& [name, value] : savedEnvironment) {
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
        }
    }

    // Shows the window; under the test runner's virtual display it is the real window system, not the
    // offscreen stand-in.
    MainWindow& showWindow()
    {
        if (qEnvironmentVariableIsSet("QUILLET_ON_VIRTUAL_DISPLAY")) {
            EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        }
        MainWindow& window = app->window();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window;
    }

    MainWindow& window() const { return app->window(); }

    // Opens the task from its card on the first screen.
    void openTask(Quillet::WorkflowID task)
    {
        const QString name = QStringLiteral("workflow.") + QString::fromStdString(std::string(rawValue(task)));
        QAbstractButton* card = nullptr;
        ASSERT_TRUE(settles([&] { return (card = shown<QAbstractButton>(window(), name)); }))
            << "no card " << name.toStdString() << " on the first screen";
        if (auto* scroll = shown<QScrollArea>(window(), QStringLiteral("search.scroll")))
            scroll->ensureWidgetVisible(card);
        click(*card);
    }

    // Chooses `files` through the real open panel and waits until all of them are listed.
    void chooseInputs(const std::vector<std::filesystem::path>& files)
    {
        QStringList paths;
        for (const auto& file : files)
            paths.append(qpath(file));
        chooseInputs(window(), paths);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(settles([&] {
            return window().findChildren<QWidget*>(QStringLiteral("files.row")).size()
                == static_cast<qsizetype>(files.size());
        })) << "the chosen files were not listed";
    }

    // Presses a shown control of the workspace once it is available, scrolled into view first as a person would.
    void press(const QString& name)
    {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(settles([&] {
            button = shown<QAbstractButton>(window(), name);
            return button && button->isEnabled();
        })) << name.toStdString()
            << " never became available";
        if (auto* workspace = shown<QScrollArea>(window(), QStringLiteral("workspace")))
            workspace->ensureWidgetVisible(button);
        click(*button);
    }

    // Presses Run once it is available and waits for the result card and the end of the job.
    void runToResult()
    {
        QAbstractButton* run = nullptr;
        ASSERT_TRUE(settles([&] {
            run = shown<QAbstractButton>(window(), QStringLiteral("task.run"));
            return run && run->isEnabled();
        })) << "Run never became available";
        click(*run);
        ASSERT_TRUE(settles([&] { return shown<QWidget>(window(), QStringLiteral("result.success")) != nullptr; }))
            << "the result card never showed";
        EXPECT_NE(shown<QAbstractButton>(window(), QStringLiteral("result.reveal")), nullptr);
        // The job has ended: the sidebar stops showing work in progress.
        EXPECT_TRUE(settles([&] { return shown<QWidget>(window(), QStringLiteral("nav.busy")) == nullptr; }))
            << "Activity still shows a task in progress";
    }

    // Opens the task from its card, chooses `files` (if any) and then the destination through the real panels.
    void openWithInputs(Quillet::WorkflowID task, const std::vector<std::filesystem::path>& files)
    {
        openTask(task);
        if (testing::Test::HasFatalFailure())
            return;
        if (!files.empty()) {
            chooseInputs(files);
            if (testing::Test::HasFatalFailure())
                return;
        }
        chooseDestination(window());
    }

    // Keeps a screenshot of the window in the build tree.
    void saveScreenshot(const std::string& name)
    {
        const std::filesystem::path artifacts = QUILLET_TEST_ARTIFACTS;
        std::filesystem::create_directories(artifacts);
        EXPECT_TRUE(window().grab().save(qpath(artifacts / name))) << "the screenshot was not saved";
    }

    // Chooses `paths` as the task's inputs through the real open panel.
    void chooseInputs(MainWindow& window, const QStringList& paths)
    {
        QAbstractButton* choose = nullptr;
        ASSERT_TRUE(settles([&] { return (choose = shown<QAbstractButton>(window, QStringLiteral("files.choose"))); }))
            << "the workspace never showed its file chooser";
        click(*choose);
        answer(window, paths);
    }

    // Chooses `destination` through the real folder panel and waits until the review card shows it.
    void chooseDestination(MainWindow& window)
    {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(
            settles([&] { return (button = shown<QAbstractButton>(window, QStringLiteral("destination.choose"))); }));
        click(*button);
        answer(window, {qpath(destination)});
        if (testing::Test::HasFatalFailure())
            return;
        const QString name = qpath(destination.filename());
        ASSERT_TRUE(settles([&] {
            auto* selected = shown<QLabel>(window, QStringLiteral("destination.selected"));
            return selected && selected->text().contains(name);
        })) << "the chosen destination is not shown";
    }
};

} // namespace QuilletTest::Road
