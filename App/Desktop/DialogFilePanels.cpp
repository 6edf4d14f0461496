/*
 * Turns each request into a new file dialog starting in the shared folder, and hands its outcome
 * to answerOnce before showing it. That helper listens both for the dialog's result and for its
 * destruction, passes on whichever comes first, and remembers the folder of a confirmed choice for
 * the next panel.
 */
#include "Desktop/DialogFilePanels.h"

#include <QDir>
#include <QFileDialog>

#include <memory>

DialogFilePanels::DialogFilePanels(ParentWidget parent)
    : m_parent(std::move(parent)), m_startFolder(std::make_shared<QString>(QDir::homePath()))
{ }

// The QPointer turns null when the window is destroyed, so later panels open without a parent
// instead of using a dangling pointer.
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
    // Repeats arise when both "pdf" and "PDF" are listed, or when an extension has no letters: "7"
    // gives "*.7" twice.
    patterns.removeDuplicates();
    // The two-argument arg() substitutes in a single pass, so a name that itself contains "%2" is
    // left as it is.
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
    // Folder mode applies only when files are excluded; a request that sets both flags is shown as
    // a file dialog.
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

    // An empty result never equals Accepted, so the dialog pointer is used only while answering
    // its finished signal, never after its destruction.
    answerOnce(dialog, m_startFolder, [done = std::move(done), dialog](std::optional<int> result) {
        if (result == QDialog::Accepted)
            done(dialog->selectedUrls());
        else
            done(std::nullopt);
    });
    dialog->open();
}

void DialogFilePanels::save(const SavePanelRequest& request, std::function<void(std::optional<QUrl> chosen)> done)
{
    auto* dialog = new QFileDialog(m_parent ? m_parent() : nullptr, request.title, *m_startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFilters(request.allowedExtensions, request.filterName);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    // Completes a name typed without an extension: "report" becomes "report.pdf" when "pdf" comes
    // first in the list.
    if (!request.allowedExtensions.isEmpty())
        dialog->setDefaultSuffix(request.allowedExtensions.front());
    dialog->selectFile(request.suggestedName);
    answerOnce(dialog, m_startFolder, [done = std::move(done), dialog](std::optional<int> result) {
        const QList<QUrl> chosen = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
        // Anything but exactly one address counts as no choice, and that includes a cancelled
        // dialog, whose list is left empty above.
        if (chosen.size() == 1)
            done(chosen.front());
        else
            done(std::nullopt);
    });
    dialog->open();
}

void DialogFilePanels::answerOnce(QFileDialog* dialog,
    const std::shared_ptr<QString>& startFolder,
    std::function<void(std::optional<int> result)> answer)
{
    // `answer` is shared between the dialog's result and its end, whichever comes first; the end gives no result.
    auto pending = std::make_shared<std::function<void(std::optional<int>)>>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [start = startFolder, dialog, pending](int result) {
        if (!*pending)
            return;
        // Empties the shared function before calling it, so the destruction that follows, or a
        // signal raised during the call, finds nothing left to run.
        auto once = std::exchange(*pending, {});
        // Stored before the answer runs, so a panel opened from within the callback already starts
        // in the new folder. A cancelled dialog leaves the folder unchanged.
        if (result == QDialog::Accepted)
            *start = dialog->directory().absolutePath();
        once(result);
    });
    // Touches only the shared function: when destroyed is emitted, the object is no longer a
    // usable QFileDialog.
    QObject::connect(dialog, &QObject::destroyed, [pending] {
        if (auto once = std::exchange(*pending, {}))
            once(std::nullopt);
    });
}
