#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The dialogs of the software updater, behind a seam so that tests answer them. Every text arrives
// translated; names are shown as plain text. Interface thread only.
class UpdatePrompts
{
public:
    virtual ~UpdatePrompts() = default;

    // A message with one button to close it: "Quillet is up to date", or a failure and what to do.
    virtual void inform(const QString& title, const QString& text) = 0;
    // A newer version is available: true for `install` ("Install and Relaunch"), false for `later`.
    virtual bool askToInstall(const QString& title, const QString& text, const QString& install, const QString& later)
        = 0;
    // Shows or updates the download's progress; `cancel` is called once when the user cancels.
    virtual void showProgress(const QString& text,
        const QString& cancelTitle,
        std::int64_t received,
        std::int64_t total,
        std::function<void()> cancel)
        = 0;
    // Closes the progress, if shown.
    virtual void hideProgress() = 0;
};
