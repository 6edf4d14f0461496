/*
 * Turns the item paths into file addresses, sends them in one asynchronous bus call and opens the
 * first item's folder if that call fails. The early exits report through a zero timer, so there
 * the callback runs after reveal has returned.
 */
#include "Desktop/DesktopFileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QTimer>

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

// An empty function is replaced by the desktop's own opener, so m_openFolder can be called without
// a check.
DesktopFileRevealer::DesktopFileRevealer(QDBusConnection bus, OpenFolder openFolder)
    : m_bus(std::move(bus)), m_openFolder(openFolder ? std::move(openFolder) : [](const QUrl& folder) {
        return QDesktopServices::openUrl(folder);
    })
{ }

void DesktopFileRevealer::reveal(const std::vector<std::filesystem::path>& items, Done done)
{
    // Must stay ahead of the folder lookup, since front() on an empty vector is undefined.
    if (items.empty()) {
        QTimer::singleShot(0, [done = std::move(done)] { done(false); });
        return;
    }
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(items.front().parent_path().string()));
    if (!m_bus.isConnected()) {
        const bool opened = m_openFolder(folder);
        QTimer::singleShot(0, [done = std::move(done), opened] { done(opened); });
        return;
    }
    QStringList addresses;
    for (const auto& item : items)
        addresses.append(QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded));
    // The service name is passed twice, as the destination and as the interface, which share one
    // name.
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    call << addresses << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    // Captures copies and not this, so the answer can arrive after the revealer is gone. The
    // folder is opened only when the reply is an error.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, [watcher, folder, open = m_openFolder, done = std::move(done)] {
            watcher->deleteLater();
            done(!watcher->isError() || open(folder));
        });
}
