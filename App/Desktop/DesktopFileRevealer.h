#pragma once

#include "Model/FileRevealer.h"

#include <QDBusConnection>
#include <QUrl>

#include <functional>

// Asks the desktop's file manager over the session bus (org.freedesktop.FileManager1, ShowItems) to
// show the item selected. When the call fails, or no file manager answers on the bus, the folder that
// holds the item is opened instead. Never waits for the answer.
class DesktopFileRevealer final : public FileRevealer
{
public:
    // Opens a folder; the standard one hands the address to the desktop.
    using OpenFolder = std::function<void(const QUrl& folder)>;

    explicit DesktopFileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(), OpenFolder openFolder = {});

    void reveal(const std::filesystem::path& item) override;

private:
    QDBusConnection m_bus;
    OpenFolder m_openFolder;
};
