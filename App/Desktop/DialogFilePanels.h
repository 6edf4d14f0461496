#pragma once

#include "Model/FilePanels.h"

#include <QPointer>
#include <QWidget>

#include <functional>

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

    // "Files (*.pdf *.PDF)" for the extensions, both cases, since file names match case-sensitively here.
    static QStringList nameFilters(const QStringList& extensions);

private:
    ParentWidget m_parent;
};
