#pragma once

// What the tests through the real window share: its application object over a home of its own, and the ways a
// person reaches its controls and answers its file dialogs.
#include "Model/UserDefaults.h"
#include "Shell/QuilletApplication.h"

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

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace WindowRoad {

namespace fs = std::filesystem;
using QuilletTest::TemporaryDirectory;

// Long enough for any healthy run on a loaded machine; only keeps a broken road from hanging the suite.
inline constexpr int patience = 60'000;

inline bool settles(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, patience);
}

inline QString qpath(const fs::path& path)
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

inline std::set<fs::path> entriesOf(const fs::path& folder)
{
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.insert(entry.path());
    return entries;
}

// The real program's application object and window, with its own panels, runner and stores, over a home of
// its own: settings, the data folder and the journal all live in a temporary folder.
class Road : public testing::Test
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

} // namespace WindowRoad
