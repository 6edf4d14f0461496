#pragma once

#include "Model/FilePanels.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// Open panels as file dialogs, modal to the window the parent getter names at the moment a panel
// opens (none: an application-wide panel). A dialog is shown with `open()`, never run in a nested
// event loop, and deletes itself once it closes; `done` runs once, also when the dialog goes away
// with its window before an answer.
class DialogFilePanels final : public FilePanels
{
public:
    using ParentWidget = std::function<QWidget*()>;

    explicit DialogFilePanels(ParentWidget parent);
    // The panels of one window; none once that window is gone.
    explicit DialogFilePanels(QWidget* window);

    void open(const PanelRequest& request, std::function<void(std::optional<QList<QUrl>> chosen)> done) override;
    void save(const SavePanelRequest& request, std::function<void(std::optional<QUrl> chosen)> done) override;

    // "Files (*.pdf *.PDF)" for the extensions, both cases, since file names match case-sensitively here;
    // `name` comes first ("Archivos (*.pdf *.PDF)").
    static QStringList nameFilters(const QStringList& extensions, const QString& name = QStringLiteral("Files"));

    // Where the next panel opens: the user's home folder, then the last folder a panel was confirmed in.
    const QString& startFolder() const noexcept { return *m_startFolder; }

private:
    // Calls `answer` once: with the dialog's result, or with nothing when it goes away before one.
    static void answerOnce(QFileDialog* dialog,
        const std::shared_ptr<QString>& startFolder,
        std::function<void(std::optional<int> result)> answer);

    ParentWidget m_parent;
    // Shared with the open dialogs, which may outlive the panels.
    std::shared_ptr<QString> m_startFolder;
};
