#include "Desktop/DialogFilePanels.h"

#include <QDir>
#include <QFileDialog>

#include <memory>

DialogFilePanels::DialogFilePanels(ParentWidget parent)
    : m_parent(std::move(parent)), m_startFolder(std::make_shared<QString>(QDir::homePath()))
{ }

DialogFilePanels::DialogFilePanels(QWidget* window)
    : DialogFilePanels([window = QPointer<QWidget>(window)]() -> QWidget* { return window.data(); })
{ }

QStringList DialogFilePanels::nameFilters(const QStringList& extensions, const QString& name)
{
    if (extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns.append(QStringLiteral("*.") + extension.toLower());
        patterns.append(QStringLiteral("*.") + extension.toUpper());
    }
    patterns.removeDuplicates();
    return {QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')))};
}

void DialogFilePanels::open(const PanelRequest& request, std::function<void(std::optional<QList<QUrl>> chosen)> done)
{
    // Not the program's working folder, which means nothing to the user.
    auto* dialog = new QFileDialog(m_parent ? m_parent() : nullptr, request.title, *m_startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (request.choosesDirectories && !request.choosesFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        const QStringList filters = nameFilters(request.allowedExtensions, request.filterName);
        if (!filters.isEmpty())
            dialog->setNameFilters(filters);
    }
    // Read-only is what stops the dialog from offering to make folders.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);

    // `done` is shared between the answer and the dialog's end, whichever comes first.
    auto pending = std::make_shared<std::function<void(std::optional<QList<QUrl>>)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [start = m_startFolder, dialog, pending](int result) {
        if (!*pending)
            return;
        auto answer = std::exchange(*pending, {});
        if (result == QDialog::Accepted)
            *start = dialog->directory().absolutePath();
        if (result == QDialog::Accepted)
            answer(dialog->selectedUrls());
        else
            answer(std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [pending] {
        if (auto answer = std::exchange(*pending, {}))
            answer(std::nullopt);
    });
    dialog->open();
}
