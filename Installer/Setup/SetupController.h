#pragma once

#include "Common/Translator.h"
#include "Setup/ApplicationInstaller.h"
#include "Setup/BundleSignature.h"
#include "Setup/SetupSteps.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ProgramLauncher;

// What the setup program is started with: its own bundle, the user's folders and the build's settings.
struct SetupEnvironment
{
    // The setup program's own bundle folder ("Quillet Setup.app").
    QString setupBundle;
    // Update mode: the unpacked "Quillet.app" in the private update folder the running application made
    // (the argument after "--update"). Empty: the mode comes from the setup program's own bundle.
    QString updateBundle;
    Quillet::SetupFolders folders;
    // The main application's bundle identifier, and the public key its copies must be signed with.
    std::string identifier;
    std::optional<Quillet::BundleSignature::Key> trustedKey;
    QString supportEmail;
    QString websiteHost;
    Translator translate = identityTranslator();
    // How long running copies get to quit.
    std::chrono::milliseconds patience = std::chrono::seconds(10);
    // The engine's file operations for a data folder; empty: the real ones. Tests make steps fail here.
    std::function<std::unique_ptr<Quillet::InstallerFiles>(const std::filesystem::path& dataHome)> files;
};

// The interface's part in an action; each is called on the interface thread.
struct SetupServices
{
    // A folder picker starting in `start` with `prompt` on its confirm button; nothing when cancelled.
    std::function<std::optional<QString>(const QString& start, const QString& prompt)> chooseFolder;
    // The modal update question; true for the first button ("Update Quillet").
    std::function<
        bool(const QString& message, const QString& informative, const QString& update, const QString& cancel)>
        confirmUpdate;
    ProgramLauncher* launcher = nullptr;
    std::function<void()> quit;
};

// The single state of the setup program. Decides at creation whether it installs the "Quillet.app" it
// carries, removes the application bundle it sits in, or (update mode) replaces that bundle with an
// unpacked update: then the action asks no question, the update's private folder is removed when the action
// ends, and the program quits once the new copy was opened; and runs the one action off the interface thread:
// the signature checks and the copies run on a worker, so the window keeps drawing; the update question
// and the results come back to the interface thread. Interface thread only; destruction waits for a
// running worker step.
class SetupController : public QObject
{
    Q_OBJECT

public:
    SetupController(SetupEnvironment environment, SetupServices services, QObject* parent = nullptr);
    ~SetupController() override;

    bool uninstall() const noexcept { return m_mode.uninstall; }
    bool update() const noexcept { return m_mode.update; }
    // The bundle installed (install mode) or removed (uninstall mode).
    QString source() const;
    // The version of the bundle at `source`, "1.0.0" when it has none.
    QString version() const;
    QString location() const { return m_location; }
    // `location` with the home folder shown as "~".
    QString displayedLocation() const;
    bool busy() const noexcept { return m_busy; }
    bool complete() const noexcept { return m_complete; }
    bool removeData() const noexcept { return m_removeData; }
    void setRemoveData(bool removeData);
    // The last failure, already translated; empty when none.
    QString notice() const { return m_notice; }
    const QString& supportEmail() const noexcept { return m_environment.supportEmail; }
    const Translator& translator() const noexcept { return m_environment.translate; }

    void chooseLocation();
    void usePersonalApplications();
    // Starts the action of the mode; does nothing while one runs.
    void perform();
    void finish();

signals:
    // Any of the state above changed.
    void changed();

private:
    template <typename Work, typename Apply> void inBackground(Work work, Apply apply);
    bool updateConfirmed() const;
    void fail(const QString& message);
    void installed(const Quillet::SetupSteps::Installed& installed);
    void removed(const Quillet::SetupSteps::Removed& removed);
    // Adds a line to the notice.
    void addNotice(const QString& message);
    void end();
    QString text(std::string_view english) const;

    SetupEnvironment m_environment;
    SetupServices m_services;
    Quillet::SetupMode m_mode;
    std::unique_ptr<Quillet::InstallerFiles> m_files;
    std::unique_ptr<Quillet::ApplicationInstaller> m_installer;
    std::unique_ptr<Quillet::SetupSteps> m_steps;
    QString m_location;
    bool m_busy = false;
    bool m_complete = false;
    bool m_removeData = false;
    QString m_notice;
    QThreadPool m_pool;
};
