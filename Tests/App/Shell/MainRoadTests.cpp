// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFProcessor.h"

#include "Model/UserDefaults.h"
#include "Shell/QuilletApplication.h"

#include "Core/JSONReader.h"
#include "Engine/DurableExecutor.h"
#include "Engine/SHA256.h"
#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using namespace Quillet;
using QuilletTest::TemporaryDirectory;

namespace {

// Long enough for any healthy run on a loaded machine; only keeps a broken road from hanging the suite.
constexpr int patience = 60'000;

bool settles(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, patience);
}

QString qpath(const fs::path& path)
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

void click(QAbstractButton& button)
{
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
}

QFileDialog* openDialog(QWidget& window)
{
    for (auto* dialog : window.findChildren<QFileDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Answers the open panel as a person would: types the paths into its file-name field and presses its
// confirming button. Several files are typed the way the dialog expects them: "a" "b".
void answer(QWidget& window, const QStringList& paths)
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

std::set<fs::path> entriesOf(const fs::path& folder)
{
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.insert(entry.path());
    return entries;
}

std::int64_t pagesOf(const fs::path& file)
{
    return PDFProcessor::read(file).pageCount();
}

// The real program's application object and window, with its own panels, runner and stores, over a home of
// its own: settings, the data folder and the journal all live in a temporary folder.
class MainRoad : public testing::Test
{
protected:
    TemporaryDirectory root;
    fs::path inputs = root.path() / "inputs";
    fs::path destination = root.path() / "Combined";
    std::map<std::string, QByteArray> savedEnvironment;
    std::unique_ptr<QuilletApplication> app;

    void SetUp() override
    {
        // The test runner gives the process a private home too; this keeps a direct run just as private.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            savedEnvironment[name] = qgetenv(name);
        const fs::path home = root.path() / "home";
        fs::create_directories(home);
        fs::create_directories(root.path() / "runtime");
        fs::permissions(root.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        qputenv("HOME", qpath(home).toUtf8());
        qputenv("XDG_CONFIG_HOME", qpath(root.path() / "config").toUtf8());
        qputenv("XDG_DATA_HOME", qpath(root.path() / "data").toUtf8());
        qputenv("XDG_CACHE_HOME", qpath(root.path() / "cache").toUtf8());
        qputenv("XDG_RUNTIME_DIR", qpath(root.path() / "runtime").toUtf8());
        ASSERT_EQ(UserDefaults::standardFolder(), qpath(root.path() / "config" / "Quillet"));

        fs::create_directories(inputs);
        fs::create_directories(destination);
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
};

TEST_F(MainRoad, combinesTwoPDFsThroughTheWindowIntoOneVerifiedResultFolder)
{
    const fs::path first = inputs / "Chapter one.pdf";
    const fs::path second = inputs / "Chapter two.pdf";
    QuilletTest::writeBytes(first, QuilletTest::PDFFixtures::letterPages(2));
    QuilletTest::writeBytes(second, QuilletTest::PDFFixtures::letterPages(3));
    const auto firstBytes = QuilletTest::readBytes(first);
    const auto secondBytes = QuilletTest::readBytes(second);
    const std::int64_t expectedPages = pagesOf(first) + pagesOf(second);
    ASSERT_EQ(expectedPages, 5);

    // Under the test runner's virtual display this is the real window system, not the offscreen stand-in.
    if (qEnvironmentVariableIsSet("QUILLET_ON_VIRTUAL_DISPLAY")) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    MainWindow& window = app->window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Home: the task's card.
    QAbstractButton* card = nullptr;
    ASSERT_TRUE(settles([&] { return (card = shown<QAbstractButton>(window, QStringLiteral("workflow.pdf.merge"))); }))
        << "no Combine PDFs card on the first screen";
    if (auto* scroll = shown<QScrollArea>(window, QStringLiteral("search.scroll")))
        scroll->ensureWidgetVisible(card);
    click(*card);

    // Inputs, through the real open panel.
    QAbstractButton* choose = nullptr;
    ASSERT_TRUE(settles([&] { return (choose = shown<QAbstractButton>(window, QStringLiteral("files.choose"))); }))
        << "the workspace never showed its file chooser";
    click(*choose);
    answer(window, {qpath(first), qpath(second)});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(settles([&] { return window.findChildren<QWidget*>(QStringLiteral("files.row")).size() == 2; }))
        << "the two chosen files were not listed";

    // Destination, through the real folder panel.
    QAbstractButton* destinationButton = nullptr;
    ASSERT_TRUE(settles(
        [&] { return (destinationButton = shown<QAbstractButton>(window, QStringLiteral("destination.choose"))); }));
    click(*destinationButton);
    answer(window, {qpath(destination)});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(settles([&] {
        auto* selected = shown<QLabel>(window, QStringLiteral("destination.selected"));
        return selected && selected->text().contains(QStringLiteral("Combined"));
    })) << "the chosen destination is not shown";

    // Run, and wait for the result card.
    QAbstractButton* run = nullptr;
    ASSERT_TRUE(settles([&] {
        run = shown<QAbstractButton>(window, QStringLiteral("task.run"));
        return run && run->isEnabled();
    })) << "Run never became available";
    click(*run);
    ASSERT_TRUE(settles([&] { return shown<QWidget>(window, QStringLiteral("result.success")) != nullptr; }))
        << "the result card never showed";
    EXPECT_NE(shown<QAbstractButton>(window, QStringLiteral("result.reveal")), nullptr);
    // The job has ended: the sidebar stops showing work in progress.
    EXPECT_TRUE(settles([&] { return shown<QWidget>(window, QStringLiteral("nav.busy")) == nullptr; }))
        << "Activity still shows a task in progress";

    const fs::path artifacts = QUILLET_TEST_ARTIFACTS;
    fs::create_directories(artifacts);
    EXPECT_TRUE(window.grab().save(qpath(artifacts / "main-road.png"))) << "the screenshot was not saved";

    // On disk: exactly one new result folder, with the combined PDF and a receipt that matches it.
    const auto made = entriesOf(destination);
    ASSERT_EQ(made.size(), 1u);
    const fs::path folder = *made.begin();
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(folder.filename().string().starts_with("Quillet — Combine PDFs — ")) << folder.filename();

    const auto receiptBytes = QuilletTest::readBytes(folder / DurableExecutor::receiptName);
    const auto receipt = receiptFromJSON(nlohmann::json::parse(reinterpret_cast<const char*>(receiptBytes.data()),
        reinterpret_cast<const char*>(receiptBytes.data()) + receiptBytes.size()));
    EXPECT_EQ(receipt.workflowID, WorkflowID::mergePDF);
    ASSERT_FALSE(receipt.files.empty());
    std::set<fs::path> listed;
    std::vector<fs::path> pdfs;
    for (const auto& entry : receipt.files) {
        const fs::path file = folder / entry.name;
        ASSERT_TRUE(fs::is_regular_file(file)) << entry.name;
        const auto digest = SHA256::ofFile(file, DurableExecutor::copyLimit);
        EXPECT_EQ(digest.hex, entry.sha256) << entry.name;
        EXPECT_EQ(digest.bytes, entry.bytes) << entry.name;
        listed.insert(file);
        if (file.extension() == ".pdf")
            pdfs.push_back(file);
    }
    ASSERT_EQ(pdfs.size(), 1u) << "one combined PDF";
    EXPECT_EQ(pagesOf(pdfs.front()), expectedPages);
    // Nothing unlisted besides the receipt and the run report.
    for (const auto& entry : entriesOf(folder)) {
        const auto name = entry.filename().string();
        if (name != DurableExecutor::receiptName && name != DurableExecutor::runReportName) {
            EXPECT_TRUE(listed.contains(entry)) << "unlisted " << name;
        }
    }

    // The originals are untouched, and the inputs folder holds nothing new.
    EXPECT_EQ(QuilletTest::readBytes(first), firstBytes);
    EXPECT_EQ(QuilletTest::readBytes(second), secondBytes);
    EXPECT_EQ(entriesOf(inputs), (std::set<fs::path>{first, second}));
}

} // namespace
