#pragma once

#include <QObject>

// The software-update component the update controller drives: it checks for, downloads and verifies updates
// by itself and shows its own dialogs. The program's own is SoftwareUpdater (App/Updates); tests pass a
// fake. Lives on the interface thread; the controller owns it.
class Updater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a user-initiated check can start now (false while a check is already running).
    virtual bool canCheckForUpdates() const = 0;
    // Starts a user-initiated check; called only while `canCheckForUpdates()` is true.
    virtual void checkForUpdates() = 0;

signals:
    // Emitted on the interface thread with the new value of `canCheckForUpdates()`.
    void canCheckForUpdatesChanged(bool canCheck);
};
