#pragma once

#include "Model/AppModel.h"
#include "Model/UserDefaults.h"
#include "Shell/QuilletApplication.h"

#include "Engine/DurableExecutor.h"
#include "Engine/SHA256.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The roads through the real program: its application object and window, with its own panels, runner and
// stores, driven as a person would (cards, real file dialogs, buttons) on the test runner's virtual display.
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
    QTest::keyClicks(field, typed);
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

// The real program over a home of its own: settings, the data folder and the journal all live in a temporary
// folder. Every step asserts; a caller checks HasFatalFailure() after each.
class RoadTest : public testing::Test
{
protected:
    TemporaryDirectory root;
    std::filesystem::path inputs = root.path() / "inputs";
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
        qputenv("XDG_DATA_HOME", qpath(root.path() / "data").toUtf8());
        qputenv("XDG_CACHE_HOME", qpath(root.path() / "cache").toUtf8());
        qputenv("XDG_RUNTIME_DIR", qpath(root.path() / "runtime").toUtf8());
        ASSERT_EQ(UserDefaults::standardFolder(), qpath(root.path() / "config" / "Quillet"));

        std::filesystem::create_directories(inputs);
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

    MainWindow& window() const { return app->window(); }

    // Shows the window; under the test runner's virtual display this is the real window system.
    void showWindow()
    {
        if (qEnvironmentVariableIsSet("QUILLET_ON_VIRTUAL_DISPLAY")) {
            ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        }
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    }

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

    // Chooses the inputs through the workspace's real open panel and waits until all are listed.
    void chooseInputs(const std::vector<std::filesystem::path>& files)
    {
        QAbstractButton* choose = nullptr;
        ASSERT_TRUE(settles([&] {
            return (choose = shown<QAbstractButton>(window(), QStringLiteral("files.choose")));
        })) << "the workspace never showed its file chooser";
        click(*choose);
        QStringList paths;
        for (const auto& file : files)
            paths.append(qpath(file));
        answer(window(), paths);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(settles([&] {
            return window().findChildren<QWidget*>(QStringLiteral("files.row")).size()
                == static_cast<qsizetype>(files.size());
        })) << "the chosen files were not listed";
    }

    // Chooses the destination through the real folder panel.
    void chooseDestination(const std::filesystem::path& folder)
    {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(
            settles([&] { return (button = shown<QAbstractButton>(window(), QStringLiteral("destination.choose"))); }));
        click(*button);
        answer(window(), {qpath(folder)});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(settles([&] {
            auto* selected = shown<QLabel>(window(), QStringLiteral("destination.selected"));
            return selected && selected->text() == qpath(folder.filename());
        })) << "the chosen destination is not shown";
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

    // Keeps a screenshot of the window in the build tree.
    void saveScreenshot(const std::string& name)
    {
        const std::filesystem::path artifacts = QUILLET_TEST_ARTIFACTS;
        std::filesystem::create_directories(artifacts);
        EXPECT_TRUE(window().grab().save(qpath(artifacts / name))) << "the screenshot was not saved";
    }

    // The one result folder published in `destination`, named after the task; its receipt must list every file
    // in it with the right size and digest, and nothing but the receipt and the run report may go unlisted.
    // Returns the listed files, in the receipt's order.
    std::vector<std::filesystem::path> publishedFiles(const std::filesystem::path& destination,
        Quillet::WorkflowID task)
    {
        namespace fs = std::filesystem;
        std::vector<fs::path> files;
        const auto made = entriesOf(destination);
        EXPECT_EQ(made.size(), 1u);
        if (made.size() != 1)
            return files;
        const fs::path folder = *made.begin();
        EXPECT_TRUE(fs::is_directory(folder));
        const std::string title = Quillet::WorkflowCatalog::definition(task).title;
        EXPECT_TRUE(folder.filename().string().starts_with("Quillet — " + title + " — ")) << folder.filename();

        const auto receiptBytes = readBytes(folder / Quillet::DurableExecutor::receiptName);
        const auto receipt
            = Quillet::receiptFromJSON(nlohmann::json::parse(reinterpret_cast<const char*>(receiptBytes.data()),
                reinterpret_cast<const char*>(receiptBytes.data()) + receiptBytes.size()));
        EXPECT_EQ(receipt.workflowID, task);
        EXPECT_FALSE(receipt.files.empty());
        std::set<fs::path> listed;
        for (const auto& entry : receipt.files) {
            const fs::path file = folder / entry.name;
            EXPECT_TRUE(fs::is_regular_file(file)) << entry.name;
            if (!fs::is_regular_file(file))
                continue;
            const auto digest = Quillet::SHA256::ofFile(file, Quillet::DurableExecutor::copyLimit);
            EXPECT_EQ(digest.hex, entry.sha256) << entry.name;
            EXPECT_EQ(digest.bytes, entry.bytes) << entry.name;
            listed.insert(file);
            files.push_back(file);
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            if (entry.is_directory() || name == Quillet::DurableExecutor::receiptName
                || name == Quillet::DurableExecutor::runReportName)
                continue;
            EXPECT_TRUE(listed.contains(entry.path())) << "unlisted " << name;
        }
        return files;
    }
};

} // namespace QuilletTest::Road
