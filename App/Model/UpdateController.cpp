/*
 * Decides once, in the constructor, whether updates are available: key first, then feed address,
 * then factory, with any failure leaving the controller unconfigured. Afterwards the updater's
 * signal keeps the cached flag current, and `check` goes through only while that flag is set.
 */
#include "Model/UpdateController.h"

#include "Model/Updater.h"

#include "Platform/Base64.h"
#include "Platform/SecureURL.h"

UpdateController::UpdateController(const BuildSettings& settings, UpdaterFactory makeUpdater, QObject* parent)
    : QObject(parent)
{
    const QByteArray key = settings.updatePublicKey.toUtf8();
    if (!isValidSigningKey(std::string_view(key.constData(), static_cast<std::size_t>(key.size()))))
        return;
    const QByteArray feed = settings.updateFeedAddress.toUtf8();
    if (!Quillet::isSecureURL(std::string_view(feed.constData(), static_cast<std::size_t>(feed.size())))
        || !makeUpdater)
        return;

    m_updater = makeUpdater();
    if (!m_updater)
        return;
    m_configured = true;
    connect(m_updater.get(), &Updater::canCheckForUpdatesChanged, this, &UpdateController::setCanCheck);
    setCanCheck(m_updater->canCheckForUpdates());
}

// Defined here, where Updater is a complete type, because the owning pointer has to delete it.
UpdateController::~UpdateController() = default;

void UpdateController::check()
{
    if (m_configured && m_canCheck && m_updater)
        m_updater->checkForUpdates();
}

bool UpdateController::isValidSigningKey(std::string_view key)
{
    const auto bytes = Quillet::Base64::decoded(key);
    // The text length cannot settle this: 44 characters of padded base64 can hold 31, 32 or 33
    // bytes.
    return bytes && bytes->size() == 32;
}

void UpdateController::setCanCheck(bool canCheck)
{
    m_canCheck = canCheck;
    emit canCheckChanged();
}
