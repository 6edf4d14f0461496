#pragma once

// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFProcessor.h"

#include "Model/UserDefaults.h"
#include "Shell/QuilletApplication.h"

#include "Engine/DurableExecutor.h"
#include "Engine/SHA256.h"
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
#include <QString>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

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

inline std::int64_t pagesOf(const std::filesystem::path& file)
{
    return Quillet::PDFProcessor::read(file).pageCount();
}

// The receipt of a published result folder, after checking that it lists every file of the folder with its
// size and digest (besides itself and the run report). Failures are reported as test failures.
inline Quillet::DurableExecutor::Receipt checkedReceipt(const std::filesystem::path& folder)
{
    using Quillet::DurableExecutor;
    const auto receiptBytes = QuilletTest::readBytes(folder / DurableExecutor::receiptName);
    const auto receipt
        = Quillet::receiptFromJSON(nlohmann::json::parse(reinterpret_cast<const char*>(receiptBytes.data()),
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
    for (const auto& entry : entriesOf(folder)) {
        const auto name = entry.filename().string();
        if (name != DurableExecutor::receiptName && name != DurableExecutor::runReportName) {
            EXPECT_TRUE(listed.contains(entry)) << "unlisted " << name;
        }
    }
    return receipt;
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
