#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// What an open panel offers: its texts (already translated), what may be chosen, and the file types shown.
struct PanelRequest
{
    QString title;
    QString prompt;
    bool choosesFiles = true;
    bool choosesDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    // Lower-case file-name extensions without the dot; empty offers every file.
    QStringList allowedExtensions;
    // The name of the file-type filter ("Files", translated).
    QString filterName = QStringLiteral("Files");
};

// What a save panel offers: its title (translated), the name it suggests and the file types it allows.
struct SavePanelRequest
{
    QString title;
    QString suggestedName;
    // Lower-case file-name extensions without the dot.
    QStringList allowedExtensions;
    QString filterName = QStringLiteral("Files");
};

// Open and save panels shown without blocking. `done` is called once, later, on the interface thread: with the
// chosen items when the user confirms, with nothing when the panel is cancelled or closed.
class FilePanels
{
public:
    virtual ~FilePanels() = default;
    virtual void open(const PanelRequest& request, std::function<void(std::optional<QList<QUrl>> chosen)> done) = 0;
    // `done` gets the location the user confirmed, or nothing when the panel is cancelled or closed.
    virtual void save(const SavePanelRequest& request, std::function<void(std::optional<QUrl> chosen)> done) = 0;
};
