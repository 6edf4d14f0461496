#include "Setup/SetupController.h"

#include "Common/ProgramLauncher.h"
#include "Core/QuilletError.h"
#include "Setup/InstallationError.h"
#include "Updates/UpdateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPointer>

#include <string>

namespace fs = std::filesystem;

namespace {

QString fromPath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

fs::path toPath(const QString& path)
{
    return fs::path(path.toStdString());
}

} // namespace

SetupController::SetupController(SetupEnvironment environment, SetupServices services, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_services(std::move(services))
    , m_mode(m_environment.updateBundle.isEmpty()
              ? Quillet::SetupMode::of(toPath(m_environment.setupBundle))
              : Quillet::SetupMode::forUpdate(toPath(m_environment.setupBundle), toPath(m_environment.updateBundle)))
    , m_files(m_environment.files ? m_environment.files(m_environment.folders.dataHome)
                                  : std::make_unique<Quillet::InstallerFiles>(m_environment.folders.dataHome))
{
    m_installer = std::make_unique<Quillet::ApplicationInstaller>(
        *m_files, [identifier = m_environment.identifier, key = m_environment.trustedKey](const fs::path& bundle) {
            Quillet::BundleSignature::verify(bundle, identifier, key);
        });
    m_steps = std::make_unique<Quillet::SetupSteps>(
        *m_installer, *m_files, m_environment.folders, m_environment.identifier, m_environment.patience);
    m_location
        = m_mode.update ? fromPath(m_mode.folder) : fromPath(Quillet::defaultLocation(m_environment.folders, *m_files));
    // One action at a time, and its steps in order.
    m_pool.setMaxThreadCount(1);
}

SetupController::~SetupController()
{
    // Running work uses the raw steps pointer and this object, so destruction must wait until the
    // pool is idle. Queued results not yet delivered are then dropped by Qt along with the object.
    m_pool.waitForDone();
}

QString SetupController::source() const
{
    return fromPath(m_mode.source);
}

QString SetupController::version() const
{
    return QString::fromStdString(Quillet::bundleVersion(m_mode.source));
}

QString SetupController::displayedLocation() const
{
    QString shown = m_location;
    return shown.replace(fromPath(m_environment.folders.home), QStringLiteral("~"));
}

void SetupController::setRemoveData(bool removeData)
{
    if (m_busy || m_removeData == removeData)
        return;
    m_removeData = removeData;
    emit changed();
}

void SetupController::chooseLocation()
{
    if (m_busy || !m_services.chooseFolder)
        return;
    const auto chosen = m_services.chooseFolder(m_location, text("Choose folder"));
    // A cancelled dialog and an empty path both leave the current location as it was.
    if (!chosen || chosen->isEmpty())
        return;
    m_location = QDir::cleanPath(*chosen);
    emit changed();
}

void SetupController::usePersonalApplications()
{
    if (m_busy)
        return;
    m_location = fromPath(m_environment.folders.personalApplications());
    emit changed();
}

void SetupController::perform()
{
    if (m_busy)
        return;
    m_busy = true;
    m_notice.clear();
    emit changed();
    const fs::path source = m_mode.source;
    if (m_mode.uninstall) {
        inBackground(
            [steps = m_steps.get(), source, removeData = m_removeData] { return steps->uninstall(source, removeData); },
            [this](const Quillet::SetupSteps::Removed& result) { removed(result); });
        return;
    }
    // An update comes only from a private folder the application made; anything else is refused unread.
    if (m_mode.update && !Quillet::UpdateFolder::isUpdateFolder(source.parent_path())) {
        fail(text(Quillet::description(Quillet::InstallationError::unsafePath, {}, {})));
        return;
    }
    const fs::path location = toPath(m_location);
    inBackground([steps = m_steps.get(), source, location] { return steps->prepareInstall(source, location); },
        [this, source, location](bool replacing) {
            // Declining the update ends the action without a notice; in update mode the user already chose.
            if (replacing && !m_mode.update && !updateConfirmed()) {
                end();
                return;
            }
            inBackground([steps = m_steps.get(), source, location,
                             replacing] { return steps->install(source, location, replacing); },
                [this](const Quillet::SetupSteps::Installed& result) { installed(result); });
        });
}

// Without a confirmation service the answer is no, so an existing copy is not replaced unless
// someone has agreed.
bool SetupController::updateConfirmed() const
{
    return m_services.confirmUpdate
        && m_services.confirmUpdate(text("Update the existing Quillet app?"),
            text("Your settings, recipes and results will be kept. Quillet will close during installation."),
            text("Update Quillet"), text("Cancel"));
}

void SetupController::finish()
{
    if (m_services.quit)
        m_services.quit();
}

// Runs work on the pool thread and passes its value to apply on the interface thread. If work
// throws, fail() is queued instead, so one action step ends in one of the two. Whatever apply
// leads to must reach end() or start another step, or the controller stays busy.
template <typename Work, typename Apply> void SetupController::inBackground(Work work, Apply apply)
{
    m_pool.start([this, work = std::move(work), apply = std::move(apply)]() mutable {
        // Composed in English here, translated on the interface thread, which owns the language setting.
        std::string failure;
        try {
            auto value = work();
            // The queued call is tied to this object, so it runs on the object's own thread. The
            // value is moved into it because the worker's local variable is gone by then.
            QMetaObject::invokeMethod(
                this, [apply = std::move(apply), value = std::move(value)]() mutable { apply(value); },
                Qt::QueuedConnection);
            return;
        } catch (const Quillet::InstallationFailure& error) {
            // Installation failures get a text that can include the support address and website.
            // The handlers below need neither.
            failure = Quillet::description(
                error.error(), m_environment.supportEmail.toStdString(), m_environment.websiteHost.toStdString());
        } catch (const Quillet::QuilletError& error) {
            failure = error.description();
        } catch (...) {
            // Unknown exceptions become a general output failure, as nothing may escape from a
            // pool task.
            failure = Quillet::QuilletError::message(Quillet::QuilletError::Code::outputFailed);
        }
        QMetaObject::invokeMethod(
            this, [this, failure] { fail(text(failure)); }, Qt::QueuedConnection);
    });
}

void SetupController::fail(const QString& message)
{
    m_notice = message;
    end();
}

void SetupController::installed(const Quillet::SetupSteps::Installed& result)
{
    m_complete = true;
    if (!result.copy.leftOverStaging.empty()) {
        // The installation is done, but a hidden folder it made stays beside it; say where.
        m_notice
            = text("Quillet is installed, but the temporary folder " + result.copy.leftOverStaging.filename().string()
                + " beside it could not be removed. You can move it to Trash.");
    }
    if (!result.entryFailure.empty()) {
        // Without its entry the desktop does not list the app.
        addNotice(text("Quillet is installed, but it could not be added to your applications menu."));
    }
    emit changed();
    if (!m_services.launcher) {
        end();
        return;
    }
    m_services.launcher->open(fromPath(result.copy.location), [self = QPointer<SetupController>(this)](bool opened) {
        if (!self)
            return;
        if (!opened) {
            self->addNotice(self->text("Quillet is installed but could not be opened. Open it from your "
                                       "applications menu."));
        }
        self->end();
    });
}

void SetupController::removed(const Quillet::SetupSteps::Removed& result)
{
    m_complete = true;
    if (!result.localDataRemoved) {
        const QString address = m_environment.supportEmail;
        m_notice = address.isEmpty() ? text("Quillet was moved to Trash, but some local settings could not be "
                                            "removed. Your exported files are unchanged.")
                                     : text("Quillet was moved to Trash, but some local settings could not be "
                                            "removed. Your exported files are unchanged. Contact "
                                         + address.toStdString() + " for help.");
    }
    if (!result.entryFailure.empty()) {
        // The desktop would go on listing an app that is in the Trash.
        addNotice(text("Quillet was moved to Trash, but its entry in your applications menu could not be removed."));
    }
    end();
}

void SetupController::addNotice(const QString& message)
{
    m_notice = m_notice.isEmpty() ? message : m_notice + QLatin1Char('\n') + message;
}

void SetupController::end()
{
    m_busy = false;
    if (m_mode.update) {
        // The update's private folder, however the action ended; never anything but such a folder.
        const fs::path folder = m_mode.source.parent_path();
        if (Quillet::UpdateFolder::isUpdateFolder(folder)) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
    emit changed();
    if (m_mode.update && m_complete && m_notice.isEmpty())
        finish();
}

QString SetupController::text(std::string_view english) const
{
    return QString::fromStdString(m_environment.translate(english));
}
