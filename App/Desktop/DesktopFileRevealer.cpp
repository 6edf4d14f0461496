#include "Desktop/DesktopFileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

DesktopFileRevealer::DesktopFileRevealer(QDBusConnection bus, OpenFolder openFolder)
    : m_bus(std::move(bus))
    , m_openFolder(openFolder ? std::move(openFolder) : [](const QUrl& folder) { QDesktopServices::openUrl(folder); })
{ }

void DesktopFileRevealer::reveal(const std::filesystem::path& item)
{
    const QString path = QString::fromStdString(item.string());
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string()));
    if (!m_bus.isConnected()) {
        m_openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder, open = m_openFolder] {
        if (watcher->isError())
            open(folder);
        watcher->deleteLater();
    });
}
