#include "Shell/QuilletApplication.h"
#include "Shell/MessageBoxQuitAlert.h"

#include "Common/DetachedProgramLauncher.h"
#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/ControlStyle.h"
#include "Components/ViewStyle.h"
#include "Components/WheelGuard.h"
#include "Desktop/DesktopFileRevealer.h"
#include "Desktop/DialogFilePanels.h"
#include "Model/AppModel.h"
#include "Model/StandardStorageLocation.h"
#include "Updates/MessageBoxUpdatePrompts.h"
#include "Updates/SoftwareUpdater.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using Command = QuilletApplication::Command;

namespace {

// The self-pipe of SIGTERM: the handler writes, the interface thread reads. One per process.
int terminationPipe[2] = {-1, -1};

// Runs in signal context, so it calls nothing but write, which is async-signal-safe, and restores
// errno for the code it interrupted. A full pipe makes the non-blocking write fail, which is
// harmless: the bytes already waiting wake the reader.
void onTermination(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

// Relies on the non-blocking read end: an empty pipe returns -1 and ends the loop. Three signals
// in a row leave three bytes, which the first read takes together, so they become one quit
// request.
void drainTerminationPipe()
{
    char bytes[64];
    while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) { }
}

// Pairs a command with its English title. The table needs one row for each command, because
// buildMenus creates actions from the rows alone and a command without one would keep a null
// action.
struct CommandRow
{
    Command command;
    std::string_view title;
};

// Titles in English; shown translated.
constexpr std::array<CommandRow, QuilletApplication::commandCount> commandRows{{
    {Command::about, "About Quillet"},
    {Command::uninstall, "Uninstall Quillet…"},
    {Command::settings, "Settings…"},
    {Command::quit, "Quit Quillet"},
    {Command::findTask, "Find a task"},
    {Command::home, "Home"},
    {Command::explore, "Explore"},
    {Command::activity, "Activity"},
    {Command::recipes, "Recipes"},
    {Command::addFiles, "Add Files…"},
    {Command::runTask, "Run Task"},
    {Command::cancelTask, "Cancel Task"},
    {Command::help, "Quillet Help"},
    {Command::contactSupport, "Contact support…"},
    {Command::sendFeedback, "Send feedback…"},
}};

// Takes the palette from a temporary Fusion style, whatever style the program runs with. The
// factory returns null when it has no such style; then a palette is derived from one light grey.
QPalette lightPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion ? fusion->standardPalette() : QPalette(QColor(239, 239, 239));
}

QPalette darkPalette()
{
    const QColor window(45, 45, 45);
    const QColor text(232, 232, 232);
    const QColor disabledText(127, 127, 127);
    // The arguments are, in order, window text, button, light, dark, mid, text, bright text, base
    // and window. The button colour given here is replaced just below.
    QPalette palette(text, window, QColor(72, 72, 72), QColor(20, 20, 20), QColor(35, 35, 35), text,
        QColor(255, 255, 255), QColor(30, 30, 30), window);
    palette.setColor(QPalette::Button, QColor(53, 53, 53));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 38));
    palette.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Link, QColor(110, 170, 240));
    // Has to follow the calls above: setColor without a group writes all groups, so setting
    // ButtonText later would overwrite its disabled colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    return palette;
}

// The bundle folder "…/Quillet.app" of an executable at "Quillet.app/Contents/bin/Quillet".
QString applicationBundle()
{
    // The path is cleaned as text: "Quillet.app/Contents/bin/../.." loses "bin" and then
    // "Contents", leaving "Quillet.app".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
}

} // namespace

struct QuilletApplication::Platform
{
    UserDefaults defaults{UserDefaults::standardFolder()};
    StandardStorageLocation storage;
    DetachedProgramLauncher launcher;
    // Panels open over the main window once it exists.
    QPointer<QWidget> window;
    // Whether a job is queued or running, once the model exists.
    std::function<bool()> jobsActive;
    MessageBoxUpdatePrompts updatePrompts{[this]() -> QWidget* { return window.data(); }};

    // The program's own updater, made by the update controller only for a valid feed address and key.
    UpdateController::UpdaterFactory updaterFactory(const BuildSettings& settings)
    {
        SoftwareUpdater::Environment environment;
        environment.applicationBundle = applicationBundle();
        environment.updatesFolder = (storage.storageFolder() + QStringLiteral("/Updates")).toStdString();
        environment.translate = interfaceTranslator(defaults);
        environment.jobsActive = [this] { return jobsActive && jobsActive(); };
        environment.startProgram = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
        return SoftwareUpdater::factory(settings, std::move(environment), updatePrompts, defaults);
    }

    AppServices services()
    {
        const BuildSettings settings = compiledBuildSettings();
        AppServices services{storage, defaults, settings, updaterFactory(settings), launcher, applicationBundle()};
        services.panels = std::make_shared<DialogFilePanels>([this]() -> QWidget* { return window.data(); });
        services.revealer = std::make_shared<DesktopFileRevealer>();
        return services;
    }
};

// Only this constructor connects quitApproved to leaving the event loop; with a caller's services
// the signal has no such effect.
QuilletApplication::QuilletApplication()
    : QuilletApplication(std::make_unique<Platform>(),
        nullptr,
        std::make_unique<MessageBoxQuitAlert>(),
        standardScreens())
{
    connect(this, &QuilletApplication::quitApproved, this, [] { QCoreApplication::exit(0); });
}

QuilletApplication::QuilletApplication(const AppServices& services,
    std::unique_ptr<QuitAlert> alert,
    MainWindowScreens screens)
    : QuilletApplication(nullptr, &services, std::move(alert), std::move(screens))
{ }

QuilletApplication::QuilletApplication(std::unique_ptr<Platform> platform,
    const AppServices* services,
    std::unique_ptr<QuitAlert> alert,
    MainWindowScreens screens)
    : m_platform(std::move(platform))
    , m_alert(std::move(alert))
    , m_model(std::make_unique<AppModel>(services ? *services : m_platform->services()))
    , m_window(std::make_unique<MainWindow>(*m_model,
          services ? services->buildSettings.websiteAddress : compiledBuildSettings().websiteAddress,
          std::move(screens)))
    , m_systemPalette(QApplication::palette())
{
    // Every control of the program keeps a readable outline and selected state in both appearances. Installed
    // once per process; the palette is read again after it, as the style may bring its own.
    if (!qobject_cast<ControlStyle*>(QApplication::style())) {
        QApplication::setStyle(new ControlStyle);
        m_systemPalette = QApplication::palette();
    }
    if (m_platform) {
        m_platform->window = m_window.get();
        m_platform->jobsActive = [this] { return m_model->hasActiveJobs(); };
    }
    m_window->resize(windowSize);
    m_window->setMinimumSize(minimumWindowSize);
    m_window->setCloseGuard([this] { return requestQuit(); });
    // Logging out asks like every other way out; Qt 6 leaves the session's request to the program.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &QuilletApplication::sessionEnding, Qt::DirectConnection);
    buildMenus();

    qApp->installEventFilter(new WheelGuard(this));
    connect(m_model.get(), &AppModel::willChange, this, &QuilletApplication::scheduleRefresh);
    connect(&m_model->defaults(), &UserDefaults::changed, this, &QuilletApplication::settingChanged);
    applyAppearance();
    applyLanguage();
    refreshCommands();
}

QuilletApplication::~QuilletApplication()
{
    // A notifier exists only if the handler was installed, so the previous handler is put back
    // only then. Draining afterwards keeps a leftover byte from reaching a later instance as a new
    // request; the pipe itself stays open for reuse.
    if (m_terminationNotifier) {
        ::sigaction(SIGTERM, &m_previousTermination, nullptr);
        drainTerminationPipe();
    }
    if (m_paletteReplaced)
        QApplication::setPalette(m_systemPalette);
    // The window goes first: its screens and sheets read the model until they are gone.
    m_window.reset();
    // The platform is a member and so outlives this body, which means its services are still there
    // while the model is destroyed.
    m_model.reset();
}

void QuilletApplication::buildMenus()
{
    for (const auto& row : commandRows) {
        // The window owns the actions, so the pointers in m_actions are valid only as long as the
        // window is.
        auto* action = new QAction(m_window.get());
        // The name carries the enum's number, for example "command.10" for runTask, so reordering
        // the enum renames the actions.
        action->setObjectName(QStringLiteral("command.") + QString::number(static_cast<int>(row.command)));
        action->setMenuRole(QAction::NoRole);
        m_actions[static_cast<std::size_t>(row.command)] = action;
    }
    // The handlers below keep this reference. That holds because the window, and the actions with
    // it, is destroyed before the model.
    AppModel& model = *m_model;
    const auto on = [this](Command command, auto&& perform) {
        connect(action(command), &QAction::triggered, this, std::forward<decltype(perform)>(perform));
    };
    on(Command::about, [&model] { model.setShowSupport(true); });
    on(Command::uninstall, [&model] { model.openUninstaller(); });
    connect(&model, &AppModel::uninstallerFailed, this, &QuilletApplication::showUninstallerFailure);
    on(Command::settings, [&model] { model.setShowSettings(true); });
    on(Command::quit, [this] { requestQuit(); });
    on(Command::findTask, [&model] { model.focusSearch(); });
    on(Command::home, [&model] { model.navigate(AppSection::home); });
    on(Command::explore, [&model] { model.navigate(AppSection::explore); });
    on(Command::activity, [&model] { model.navigate(AppSection::activity); });
    on(Command::recipes, [&model] { model.navigate(AppSection::recipes); });
    on(Command::addFiles, [&model] { model.chooseFiles(); });
    on(Command::runTask, [&model] { model.run(); });
    on(Command::cancelTask, [&model] { model.cancel(); });
    on(Command::help, [&model] { model.setShowHelp(true); });
    on(Command::contactSupport, [&model] { model.contact(Quillet::FeedbackTopic::help); });
    on(Command::sendFeedback, [&model] { model.contact(Quillet::FeedbackTopic::feedback); });

    const auto shortcut = [this](Command command, QList<QKeySequence> keys) { action(command)->setShortcuts(keys); };
    shortcut(Command::settings, {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    shortcut(Command::quit, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    shortcut(Command::findTask, {QKeySequence(Qt::CTRL | Qt::Key_F)});
    shortcut(Command::home, {QKeySequence(Qt::CTRL | Qt::Key_1)});
    shortcut(Command::explore, {QKeySequence(Qt::CTRL | Qt::Key_2)});
    shortcut(Command::activity, {QKeySequence(Qt::CTRL | Qt::Key_3)});
    shortcut(Command::recipes, {QKeySequence(Qt::CTRL | Qt::Key_4)});
    shortcut(Command::addFiles, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    // Qt tells the main Return key from the keypad's Enter, so both are listed.
    shortcut(Command::runTask, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    shortcut(Command::cancelTask, {QKeySequence(Qt::CTRL | Qt::Key_Period)});

    QMenuBar* bar = m_window->menuBar();
    // Menus start without a title; retranslate fills them in, here and after each language change.
    m_applicationMenu = bar->addMenu(QString());
    m_applicationMenu->setObjectName(QStringLiteral("menu.application"));
    m_applicationMenu->addAction(action(Command::about));
    m_applicationMenu->addSeparator();
    m_applicationMenu->addAction(action(Command::uninstall));
    m_applicationMenu->addSeparator();
    m_applicationMenu->addAction(action(Command::settings));
    m_applicationMenu->addSeparator();
    m_applicationMenu->addAction(action(Command::quit));

    m_navigateMenu = bar->addMenu(QString());
    m_navigateMenu->setObjectName(QStringLiteral("menu.navigate"));
    for (const auto command : {Command::findTask, Command::home, Command::explore, Command::activity, Command::recipes})
        m_navigateMenu->addAction(action(command));

    m_taskMenu = bar->addMenu(QString());
    m_taskMenu->setObjectName(QStringLiteral("menu.task"));
    for (const auto command : {Command::addFiles, Command::runTask, Command::cancelTask})
        m_taskMenu->addAction(action(command));

    m_helpMenu = bar->addMenu(QString());
    m_helpMenu->setObjectName(QStringLiteral("menu.help"));
    for (const auto command : {Command::help, Command::contactSupport, Command::sendFeedback})
        m_helpMenu->addAction(action(command));
}

void QuilletApplication::scheduleRefresh()
{
    // canRun reads many properties; one refresh after the whole action has assigned them.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // A zero timer fires once control is back in the event loop. If one action signals five
    // changes, the first starts the timer and the other four return early.
    QTimer::singleShot(0, this, &QuilletApplication::refreshCommands);
}

void QuilletApplication::refreshCommands()
{
    // Cleared before the model is read, so a change signalled from here on schedules a new
    // refresh. A direct call while a timer is pending merely leads to one more refresh.
    m_refreshScheduled = false;
    const AppModel& model = *m_model;
    action(Command::uninstall)->setEnabled(!model.hasActiveJobs());
    action(Command::addFiles)->setEnabled(model.workflow().has_value() && !model.isRunning());
    action(Command::runTask)->setEnabled(model.canRun());
    action(Command::cancelTask)->setEnabled(model.isRunning());
}

void QuilletApplication::retranslate()
{
    const UserDefaults& defaults = m_model->defaults();
    // Menu texts show "&" itself instead of taking it as a mnemonic marker.
    for (const auto& row : commandRows)
        action(row.command)->setText(ViewStyle::literalText(interfaceText(defaults, row.title)));
    m_applicationMenu->setTitle(interfaceText(defaults, "Quillet"));
    m_navigateMenu->setTitle(interfaceText(defaults, "Navigate"));
    m_taskMenu->setTitle(interfaceText(defaults, "Task"));
    m_helpMenu->setTitle(interfaceText(defaults, "Help"));
}

void QuilletApplication::applyAppearance()
{
    const QString choice = m_model->defaults().appearanceChoice();
    // With "system" at start nothing is touched. After "dark" the flag is set, so a return to
    // "system" gets past this test, restores the saved palette and clears the flag.
    if (choice == QLatin1String("system") && !m_paletteReplaced)
        return;
    // Qt 6.4 cannot ask the platform for a colour scheme: "system" is the palette the program started with.
    if (choice == QLatin1String("dark"))
        QApplication::setPalette(darkPalette());
    else if (choice == QLatin1String("light"))
        QApplication::setPalette(lightPalette());
    else
        QApplication::setPalette(m_systemPalette);
    m_paletteReplaced = choice != QLatin1String("system");
}

void QuilletApplication::applyLanguage()
{
    const UserDefaults& defaults = m_model->defaults();
    // A stored language the texts do not know still names the locale (dates, numbers); the texts fall back.
    const auto stored = defaults.stringValue(UserDefaults::languageKey);
    const QString identifier
        = stored && *stored != QLatin1String("system") ? *stored : QString::fromLatin1(interfaceLanguage(defaults));
    // Child widgets without a locale of their own inherit this one.
    m_window->setLocale(QLocale(identifier));
    applyQtTranslations(interfaceLanguage(defaults));
    retranslate();
}

void QuilletApplication::showUninstallerFailure(const QString& message)
{
    // open() returns at once, so the model's signal is not held up while the warning shows; the
    // box deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillet"),
        interfaceText(m_model->defaults(), message), QMessageBox::Ok, m_window.get());
    box->setObjectName(QStringLiteral("uninstall.failure"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void QuilletApplication::applyQtTranslations(std::string_view language)
{
    // Qt's own texts (the file dialogs' labels and buttons, the standard buttons) in the interface
    // language; English is Qt's own, so it needs no file.
    if (m_qtTranslator) {
        // Qt keeps only a plain pointer to an installed translator, so the old one is removed
        // before it is freed.
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    if (language == "en")
        return;
    auto translator = std::make_unique<QTranslator>();
    // For "es" this loads "qtbase_es" from Qt's translations folder. If that fails, no translator
    // is installed and Qt's own texts stay English. The length is passed because a string_view
    // need not end in a null byte.
    if (!translator->load(
            QStringLiteral("qtbase_") + QString::fromLatin1(language.data(), static_cast<qsizetype>(language.size())),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_qtTranslator = std::move(translator);
}

void QuilletApplication::settingChanged(const QString& key)
{
    if (key == UserDefaults::appearanceKey)
        applyAppearance();
    else if (key == UserDefaults::languageKey)
        applyLanguage();
    // Runs for any key, including those not handled above, as a command's enabled state may depend
    // on a setting.
    scheduleRefresh();
}

bool QuilletApplication::requestQuit()
{
    // A second request while the alert is open (another SIGTERM) changes nothing.
    if (m_asking)
        return false;
    if (!m_model->hasActiveJobs()) {
        emit quitApproved();
        return true;
    }
    const UserDefaults& defaults = m_model->defaults();
    const QuitAlert::Texts texts{
        interfaceText(defaults, "A task is still running"),
        interfaceText(
            defaults, "Cancel the task and wait for cleanup before quitting. Your original files are unchanged."),
        interfaceText(defaults, "Keep Quillet"),
        interfaceText(defaults, "Cancel task"),
    };
    // The alert runs a nested event loop, in which a signal or a close can call this method again;
    // the flag makes such calls return false without opening a second alert.
    m_asking = true;
    const auto answer = m_alert->ask(m_window.get(), texts);
    m_asking = false;
    // Quitting now would cut the jobs off mid-write; they end and clean up first, and the user quits again.
    if (answer == QuitAlert::Answer::cancelTask)
        m_model->cancelAll();
    return false;
}

bool QuilletApplication::watchTerminationSignal()
{
    if (m_terminationNotifier)
        return true;
    // The pipe is created once per process and reused by later instances; -1 marks it as absent.
    // Both ends must be non-blocking: the handler must never wait on a full pipe, nor the drain
    // loop on an empty one.
    if (terminationPipe[0] < 0 && ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        terminationPipe[0] = terminationPipe[1] = -1;
        return false;
    }
    struct sigaction handler = {};
    handler.sa_handler = onTermination;
    sigemptyset(&handler.sa_mask);
    // Lets system calls interrupted by the signal resume where the system supports it, instead of
    // failing with EINTR.
    handler.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &handler, &m_previousTermination) != 0)
        return false;
    // Created only after the handler is in place, because a non-null notifier also tells the
    // destructor to restore the old one. A signal arriving in between is not lost: its byte waits
    // in the pipe.
    m_terminationNotifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
    connect(m_terminationNotifier, &QSocketNotifier::activated, this, &QuilletApplication::terminationRequested);
    return true;
}

bool QuilletApplication::sessionMayEnd(bool mayAsk)
{
    // Without permission to ask, only the job state counts, and quitApproved is not emitted.
    return mayAsk ? requestQuit() : !m_model->hasActiveJobs();
}

// Needs the direct connection, since the session manager expects its answer before the signal
// returns. Permission is obtained before any alert opens and released after it closes. With a job
// active the result is false, so the logout is cancelled whichever button was clicked.
void QuilletApplication::sessionEnding(QSessionManager& manager)
{
    const bool mayAsk = manager.allowsInteraction();
    const bool ends = sessionMayEnd(mayAsk);
    if (mayAsk)
        manager.release();
    if (!ends)
        manager.cancel();
}

void QuilletApplication::terminationRequested()
{
    // Emptied before asking, because the notifier keeps firing while bytes remain and the alert's
    // nested event loop would see them.
    drainTerminationPipe();
    requestQuit();
}
