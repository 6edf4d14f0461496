/*
 * Opens real file dialogs and drives them from code, checking how a request turns into dialog
 * settings and how the choice comes back. The callbacks append each answer to a list, so a missing
 * or a repeated answer shows in its length. Open and save return at once, and the answer follows
 * when the dialog is accepted, rejected or destroyed. The tests therefore look the dialog up, act
 * on it, wait, and count the answers again once it is gone.
 */
#include "Desktop/DialogFilePanels.h"

#include "Support/TemporaryDirectory.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int patience = 30'000;

struct Answers
{
    // One entry for each answer; an empty optional stands for a dialog that ended without a
    // choice.
    std::vector<std::optional<QList<QUrl>>> received;

    std::function<void(std::optional<QList<QUrl>>)> recorder()
    {
        return [this](std::optional<QList<QUrl>> chosen) { received.push_back(std::move(chosen)); };
    }
};

TEST(DialogFilePanels, showsAWindowModalDialogThatAnswersOnce)
{
    QWidget window;
    window.show();
    DialogFilePanels panels(&window);
    Answers answers;
    // The four flags are positional. This combination has to give a read-only dialog that accepts
    // several existing files.
    PanelRequest request{QStringLiteral("Choose files for combine pdfs"), QStringLiteral("Add files"), true, false,
        true, false, {QStringLiteral("pdf")}};
    panels.open(request, answers.recorder());

    // The dialog is already a child of the window when open returns. The QPointer turns null on
    // deletion, which the wait below relies on.
    QPointer<QFileDialog> dialog = window.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), request.title);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), request.prompt);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // The extension is listed in both cases, so files ending in .PDF are offered where matching is
    // case-sensitive.
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Files (*.pdf *.PDF)")});
    // The user's home folder, not the program's working folder.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    // Nothing is answered while the dialog is open.
    EXPECT_TRUE(answers.received.empty());

    dialog->reject();
    // The count is taken after the deletion, so a second answer sent while the dialog is being
    // destroyed would be caught.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, patience));
    ASSERT_EQ(answers.received.size(), 1U);
    EXPECT_FALSE(answers.received.front());
}

TEST(DialogFilePanels, theFilterIsNamedInTheRequestsLanguage)
{
    EXPECT_EQ(DialogFilePanels::nameFilters({QStringLiteral("pdf")}, QStringLiteral("Archivos")),
        QStringList{QStringLiteral("Archivos (*.pdf *.PDF)")});
    // Without extensions there is no filter at all, instead of one with an empty pattern.
    EXPECT_TRUE(DialogFilePanels::nameFilters({}, QStringLiteral("Archivos")).isEmpty());
}

TEST(DialogFilePanels, aFolderPanelReturnsTheChosenFolder)
{
    QuilletTest::TemporaryDirectory root;
    const auto folder = root.path() / "results";
    // The folder has to exist, because a directory dialog does not accept a path that is not
    // there.
    std::filesystem::create_directories(folder);
    QWidget window;
    window.show();
    // Here the parent comes from a function, asked for by the panels, while the other tests hand
    // over the window itself.
    DialogFilePanels panels([&]() -> QWidget* { return &window; });
    Answers answers;
    panels.open(PanelRequest{QStringLiteral("Choose where to save your results"), QStringLiteral("Use this folder"),
                    false, true, false, true, {}},
        answers.recorder());

    QPointer<QFileDialog> dialog = window.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    // A read-only QFileDialog does not let the user create folders, which this request needs.
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));

    dialog->setDirectory(QString::fromStdString(root.path().string()));
    dialog->selectFile(QString::fromStdString(folder.string()));
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.received.empty(); }, patience));
    ASSERT_TRUE(answers.received.front());
    EXPECT_EQ(*answers.received.front(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, patience));
    EXPECT_EQ(answers.received.size(), 1U);
    // The next panel opens where this one was confirmed.
    EXPECT_EQ(panels.startFolder(), QString::fromStdString(root.path().string()));
}

TEST(DialogFilePanels, aDialogClosedWithItsWindowAnswersNothingOnce)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    DialogFilePanels panels(window.get());
    Answers answers;
    panels.open(PanelRequest{QStringLiteral("Choose a folder to review"), QStringLiteral("Review folder"), false, true,
                    false, false, {}},
        answers.recorder());
    // Destroying the window deletes its child dialog within this call, so the answer is there
    // without any wait.
    window.reset();
    ASSERT_EQ(answers.received.size(), 1U);
    EXPECT_FALSE(answers.received.front());

    // With the window gone, the next panel has no parent and still works.
    panels.open(PanelRequest{}, answers.recorder());
    QFileDialog* alone = nullptr;
    // A dialog without a parent cannot be found through a window, so the visible one is searched
    // for among the top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            alone = dialog;
    ASSERT_NE(alone, nullptr);
    alone->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.received.size() == 2; }, patience));
}

TEST(DialogFilePanels, aSavePanelSuggestsTheNameOffersJSONOnlyAndReturnsTheChosenFile)
{
    QuilletTest::TemporaryDirectory root;
    QWidget window;
    window.show();
    DialogFilePanels panels(&window);
    // A save panel answers with a single URL, not a list, so it needs its own record.
    std::vector<std::optional<QUrl>> received;
    panels.save(SavePanelRequest{QStringLiteral("Save diagnostics"), QStringLiteral("Quillet-diagnostics.json"),
                    {QStringLiteral("json")}, QStringLiteral("JSON files")},
        [&](std::optional<QUrl> chosen) { received.push_back(std::move(chosen)); });

    QPointer<QFileDialog> dialog = window.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save diagnostics"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("JSON files (*.json *.JSON)")});
    // The default suffix is what Qt appends when the user types a name without an extension.
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("json"));
    EXPECT_TRUE(received.empty());

    // Nothing exists at this path, so accepting raises no question about overwriting.
    const QString file = QString::fromStdString((root.path() / "Quillet-diagnostics.json").string());
    dialog->setDirectory(QString::fromStdString(root.path().string()));
    dialog->selectFile(file);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, patience));
    ASSERT_TRUE(received.front());
    EXPECT_EQ(*received.front(), QUrl::fromLocalFile(file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, patience));
    EXPECT_EQ(received.size(), 1U);
}

} // namespace
