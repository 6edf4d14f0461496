#pragma once

#include <QUrl>

// Starts and stops access to an item the user granted (a file or folder from a panel or a drop). Linux
// grants a program every file its user may open, so the standard implementation starts every access and
// has nothing to stop; tests count the calls.
class AccessScopes
{
public:
    virtual ~AccessScopes() = default;
    // Whether access was started; each successful start is matched by exactly one stop.
    virtual bool startAccess(const QUrl& item) { return item.isLocalFile(); }
    virtual void stopAccess(const QUrl& /*item*/) { }
};
