#pragma once

#include "Updates/UpdatePrompts.h"

#include <QPointer>

#include <functional>

class QProgressDialog;
class QWidget;

// The updater's dialogs as message boxes and a progress dialog over the window `parent` gives (may be
// none). The question waits for its answer; the others do not.
class MessageBoxUpdatePrompts final : public UpdatePrompts
{
public:
    explicit MessageBoxUpdatePrompts(std::function<QWidget*()> parent);
    ~MessageBoxUpdatePrompts() override;

    void inform(const QString& title, const QString& text) override;
    bool askToInstall(const QString& title, const QString& text, const QString& install, const QString& later) override;
    void showProgress(const QString& text,
        const QString& cancelTitle,
        std::int64_t received,
        std::int64_t total,
        std::function<void()> cancel) override;
    void hideProgress() override;

private:
    std::function<QWidget*()> m_parent;
    QPointer<QProgressDialog> m_progress;
};
