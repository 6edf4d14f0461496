#pragma once

#include "Common/BuildSettings.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string_view>

class Updater;

// Connects the program to a software-update component, only when the build names a secure feed address
// and a valid signing key. The configuration is decided once, at creation, and never reported: an invalid
// one just leaves the controller unconfigured. Interface thread only.
class UpdateController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool configured READ configured CONSTANT)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)

public:
    // Makes the updater; called at most once, and only after the feed and key passed. May be empty or
    // return null (this build has no update component): the controller then stays unconfigured.
    using UpdaterFactory = std::function<std::unique_ptr<Updater>()>;

    // Reads `updateFeedAddress` and `updatePublicKey` of `settings`. Never throws for any configuration.
    explicit UpdateController(const BuildSettings& settings,
        UpdaterFactory makeUpdater = {},
        QObject* parent = nullptr);
    ~UpdateController() override;

    // The feed address passed `isSecureURL`, the key is valid and an updater was started.
    bool configured() const noexcept { return m_configured; }
    // Mirrors the updater's flag; false for the whole run without an updater.
    bool canCheck() const noexcept { return m_canCheck; }

    // Asks the updater for a user-initiated check while configured and `canCheck`; otherwise does nothing.
    void check();

    // The update feed's public signing key: standard base64 without line breaks or other ignored
    // characters that decodes to exactly 32 bytes.
    static bool isValidSigningKey(std::string_view key);

signals:
    // After every value the updater reports, also an unchanged one.
    void canCheckChanged();

private:
    void setCanCheck(bool canCheck);

    bool m_canCheck = false;
    bool m_configured = false;
    std::unique_ptr<Updater> m_updater;
};
