#include "Updates/SoftwareUpdater.h"

#include "Updates/UpdatePrompts.h"

#include "Common/UserDefaults.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Platform/Base64.h"
#include "Updates/UpdateArchive.h"
#include "Updates/UpdateError.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <cstring>

namespace {

constexpr qint64 checkInterval = 24 * 60 * 60;

QString fromPath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

SoftwareUpdater::SoftwareUpdater(Environment environment,
    UpdatePrompts& prompts,
    UserDefaults& defaults,
    QObject* parent)
    : Updater(parent), m_environment(std::move(environment)), m_prompts(prompts), m_defaults(defaults)
{
    // One step at a time; what a crashed run left behind goes first.
    m_pool.setMaxThreadCount(1);
    Quillet::UpdateFolder::sweep(m_environment.updatesFolder);
    if (!m_environment.checkAtLaunch)
        return;
    const auto stored = m_defaults.stringValue(lastCheckKey);
    const QDateTime last = stored ? QDateTime::fromString(*stored, Qt::ISODate) : QDateTime();
    const QDateTime now = m_environment.now();
    // A last check in the future means the clock was set back: check again.
    const bool due = !last.isValid() || last > now || last.secsTo(now) >= checkInterval;
    if (due)
        QTimer::singleShot(0, this, [this] {
            if (!m_busy)
                check(false);
        });
}

SoftwareUpdater::~SoftwareUpdater()
{
    m_stop.request_stop();
    m_pool.waitForDone();
}

void SoftwareUpdater::checkForUpdates()
{
    if (!m_busy)
        check(true);
}

QString SoftwareUpdater::setupProgram(const QString& applicationBundle)
{
    return QDir(applicationBundle)
        .filePath(QStringLiteral("Contents/Helpers/Quillet Setup.app/Contents/bin/Quillet Setup"));
}

UpdateController::UpdaterFactory SoftwareUpdater::factory(const BuildSettings& settings,
    Environment environment,
    UpdatePrompts& prompts,
    UserDefaults& defaults)
{
    return [settings, environment, &prompts, &defaults]() -> std::unique_ptr<Updater> {
        Environment configured = environment;
        configured.feedAddress = settings.updateFeedAddress.toStdString();
        const auto key = Quillet::Base64::decoded(settings.updatePublicKey.toStdString());
        if (!key || key->size() != configured.publicKey.size())
            return nullptr;
        std::memcpy(configured.publicKey.data(), key->data(), key->size());
        configured.currentBuild = settings.buildNumber.toLongLong();
        return std::make_unique<SoftwareUpdater>(std::move(configured), prompts, defaults);
    };
}

void SoftwareUpdater::check(bool userInitiated)
{
    setBusy(true);
    m_stop = std::stop_source();
    m_defaults.setString(lastCheckKey, m_environment.now().toString(Qt::ISODate));
    m_pool.start([this, address = m_environment.feedAddress, transport = m_environment.transport,
                     stop = m_stop.get_token(), userInitiated] {
        try {
            auto entry = Quillet::UpdateTransfer::fetchFeed(address, transport, stop);
            QMetaObject::invokeMethod(
                this, [this, entry, userInitiated] { checked(entry, userInitiated); }, Qt::QueuedConnection);
            return;
        } catch (const Quillet::UpdateFailure& failure) {
            const Quillet::UpdateError error = failure.error();
            // A check nobody asked for fails silently: the next launch tries again.
            QMetaObject::invokeMethod(
                this, [this, error, userInitiated] { userInitiated ? fail(error) : setBusy(false); },
                Qt::QueuedConnection);
        } catch (const Quillet::CancellationError&) {
            QMetaObject::invokeMethod(
                this, [this] { setBusy(false); }, Qt::QueuedConnection);
        }
    });
}

void SoftwareUpdater::checked(const Quillet::UpdateFeed::Entry& entry, bool userInitiated)
{
    const QString version = QString::fromStdString(entry.version);
    if (entry.build <= m_environment.currentBuild) {
        if (userInitiated)
            m_prompts.inform(
                text("Quillet is up to date"), text("Version " + entry.version + " is the newest version available."));
        setBusy(false);
        return;
    }
    const bool accepted = m_prompts.askToInstall(text("A new version of Quillet is available"),
        text("Quillet " + entry.version + " is ready to download. Quillet will close and reopen to install it."),
        text("Install and Relaunch"), text("Later"));
    if (!accepted) {
        setBusy(false);
        return;
    }
    install(entry);
}

void SoftwareUpdater::install(const Quillet::UpdateFeed::Entry& entry)
{
    if (m_environment.jobsActive && m_environment.jobsActive()) {
        fail(Quillet::UpdateError::jobsActive);
        return;
    }
    // Only an installed bundle carries the setup program that can replace it.
    if (QFileInfo(m_environment.applicationBundle).fileName() != QLatin1String("Quillet.app")
        || !QFileInfo(setupProgram(m_environment.applicationBundle)).isExecutable()) {
        fail(Quillet::UpdateError::cannotInstall);
        return;
    }
    try {
        m_folder = std::make_unique<Quillet::UpdateFolder>(m_environment.updatesFolder);
    } catch (const Quillet::QuilletError& error) {
        fail(error.code() == Quillet::QuilletError::Code::insufficientSpace ? Quillet::UpdateError::insufficientSpace
                                                                            : Quillet::UpdateError::cannotInstall);
        return;
    }
    m_shownPercent = -1;
    progress(0, entry.size);
    m_pool.start([this, entry, folder = m_folder->path(), key = m_environment.publicKey,
                     transport = m_environment.transport, stop = m_stop.get_token()] {
        int posted = -1;
        const auto report = [this, &posted](std::int64_t received, std::int64_t total) {
            const int percent = total > 0 ? static_cast<int>(received * 100 / total) : 0;
            if (percent == posted)
                return;
            posted = percent;
            QMetaObject::invokeMethod(
                this, [this, received, total] { progress(received, total); }, Qt::QueuedConnection);
        };
        try {
            const std::filesystem::path archive = folder / "Quillet.zip";
            const auto bytes = Quillet::UpdateTransfer::downloadArchive(entry, key, archive, transport, report, stop);
            const auto bundle = Quillet::UpdateArchive::unpack(bytes, folder, entry, stop);
            std::error_code ignored;
            std::filesystem::remove(archive, ignored);
            QMetaObject::invokeMethod(
                this, [this, bundle] { unpacked(bundle); }, Qt::QueuedConnection);
        } catch (const Quillet::UpdateFailure& failure) {
            const Quillet::UpdateError error = failure.error();
            QMetaObject::invokeMethod(
                this, [this, error] { fail(error); }, Qt::QueuedConnection);
        } catch (const Quillet::CancellationError&) {
            QMetaObject::invokeMethod(
                this, [this] { cancelled(); }, Qt::QueuedConnection);
        }
    });
}

void SoftwareUpdater::cancelled()
{
    m_prompts.hideProgress();
    m_folder.reset();
    setBusy(false);
}

void SoftwareUpdater::unpacked(const std::filesystem::path& bundle)
{
    // Cancel pressed while the last piece was being unpacked still cancels.
    if (m_stop.stop_requested()) {
        cancelled();
        return;
    }
    m_prompts.hideProgress();
    // A job may have been queued while the download ran.
    if (m_environment.jobsActive && m_environment.jobsActive()) {
        fail(Quillet::UpdateError::jobsActive);
        return;
    }
    const bool started = m_environment.startProgram
        && m_environment.startProgram(
            setupProgram(m_environment.applicationBundle), {QString(updateArgument), fromPath(bundle)});
    if (!started) {
        fail(Quillet::UpdateError::cannotInstall);
        return;
    }
    // The setup program removes the folder when it ends; no other check starts in this run.
    m_folder->release();
    m_folder.reset();
    emit handedOver();
}

void SoftwareUpdater::fail(Quillet::UpdateError error)
{
    m_prompts.hideProgress();
    m_folder.reset();
    m_prompts.inform(text("Quillet could not be updated"), text(Quillet::description(error)));
    setBusy(false);
}

void SoftwareUpdater::progress(std::int64_t received, std::int64_t total)
{
    if (!m_folder)
        return;
    m_prompts.showProgress(
        text("Downloading the update…"), text("Cancel"), received, total, [this] { m_stop.request_stop(); });
}

void SoftwareUpdater::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit canCheckForUpdatesChanged(!busy);
}

QString SoftwareUpdater::text(std::string_view english) const
{
    return QString::fromStdString(m_environment.translate(english));
}
