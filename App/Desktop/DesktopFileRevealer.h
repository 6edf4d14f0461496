#pragma once

#include "Model/FileRevealer.h"

#include <QDBusConnection>
#include <QUrl>

#include <functional>

// Asks the desktop's file manager over the session bus (org.freedesktop.FileManager1, ShowItems) to
// show the items selected. When the call fails, or no file manager answers on the bus, the folder that
// holds the first item is opened instead. Never waits for the answer.
class DesktopFileRevealer final : public FileRevealer
{
public:
    // Opens a folder and says whether that worked; the standard one hands the address to the desktop.
    using OpenFolder = std::function<bool(const QUrl& folder)>;

    explicit DesktopFileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(), OpenFolder openFolder = {});

    void reveal(const std::vector<std::filesystem::path>& items, Done done) override;

private:
    QDBusConnection m_bus;
    OpenFolder m_openFolder;
};
