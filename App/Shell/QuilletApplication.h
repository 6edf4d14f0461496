#pragma once

#include "Model/AppServices.h"
#include "Shell/MainWindow.h"
#include "Shell/QuitAlert.h"

#include <QObject>
#include <QPalette>
#include <QSize>
#include <QString>

#include <array>
#include <memory>

#include <signal.h>

class AppModel;
class QAction;
class QMenu;
// Qt's session manager is never deleted through a base here, whatever its destructor.
class QSessionManager; // NOLINT(cppcoreguidelines-virtual-class-destructor)
class QSocketNotifier;
class QTranslator;

// The application: one model, its main window, the menus with their shortcuts and enabled states, the
// appearance and language settings applied to the whole program as they change, and the quit guard on every
// way out (the Quit command, closing the window, SIGTERM). While a job is queued or running quitting is always
// refused; the alert can at most cancel the jobs, which then end and clean up on their own. Interface thread;
// needs a QApplication.
class QuilletApplication : public QObject
{
    Q_OBJECT

public:
    enum class Command {
        about,
        uninstall,
        settings,
        quit,
        findTask,
        home,
        explore,
        activity,
        recipes,
        addFiles,
        runTask,
        cancelTask,
        help,
        contactSupport,
        sendFeedback,
    };
    static constexpr std::size_t commandCount = 15;

    static constexpr QSize windowSize{1180, 800};
    static constexpr QSize minimumWindowSize{940, 680};

    // The program itself: settings in UserDefaults::standardFolder(), stored state in the data folder, the
    // build's settings. An approved quit leaves the event loop.
    QuilletApplication();
    // Over services the caller owns; they must outlive this object. An approved quit only emits `quitApproved`.
    QuilletApplication(const AppServices& services,
        std::unique_ptr<QuitAlert> alert,
        MainWindowScreens screens = standardScreens());
    ~QuilletApplication() override;

    AppModel& model() const noexcept { return *m_model; }
    MainWindow& window() const noexcept { return *m_window; }
    QAction* action(Command command) const { return m_actions[static_cast<std::size_t>(command)]; }

    // The one way out: quits at once while no job is queued or running; otherwise asks, cancels every job
    // when told to, and keeps running either way. Returns whether the quit goes ahead.
    bool requestQuit();

    // The desktop session is ending: whether it may, through the same guard as every other way out. When
    // the session lets the program ask, this is requestQuit; otherwise it is refused while jobs are active.
    bool sessionMayEnd(bool mayAsk);

    // Routes SIGTERM into requestQuit on the interface thread until this object is destroyed; the signal
    // handler only writes a byte to a pipe. False when the pipe or the handler could not be set up.
    bool watchTerminationSignal();

    // Reads every command's enabled state from the model (also done on its own after each change).
    void refreshCommands();

signals:
    void quitApproved();

private:
    struct Platform;

    QuilletApplication(std::unique_ptr<Platform> platform,
        const AppServices* services,
        std::unique_ptr<QuitAlert> alert,
        MainWindowScreens screens);

    void buildMenus();
    void scheduleRefresh();
    void retranslate();
    // A window-modal warning, since the menu command has no screen of its own to show it on.
    void showUninstallerFailure(const QString& message);
    void applyAppearance();
    void applyLanguage();
    void applyQtTranslations(std::string_view language);
    void settingChanged(const QString& key);
    void terminationRequested();
    void sessionEnding(QSessionManager& manager);

    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<QuitAlert> m_alert;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_window;
    std::array<QAction*, commandCount> m_actions{};
    QMenu* m_applicationMenu = nullptr;
    QMenu* m_navigateMenu = nullptr;
    QMenu* m_taskMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    bool m_refreshScheduled = false;
    bool m_asking = false;

    // What the platform gave at start, for the "system" appearance.
    QPalette m_systemPalette;
    // Qt's translations for the interface language, while one is installed.
    std::unique_ptr<QTranslator> m_qtTranslator;
    bool m_paletteReplaced = false;

    QSocketNotifier* m_terminationNotifier = nullptr;
    struct sigaction m_previousTermination = {};
};
