// Quillet Setup: installs the "Quillet.app" it carries, or removes the application bundle it sits in; its
// mode comes from its own bundle. "--update BUNDLE" (given only by the application's updater) replaces the
// application bundle it sits in with the unpacked update BUNDLE at once.

#include "Common/BuildSettings.h"
#include "Common/DetachedProgramLauncher.h"
#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Setup/SetupController.h"
#include "Setup/SetupWindow.h"
#include "SetupTrust.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// An unset variable gives an empty path, not an error, and SetupFolders::resolve receives it in
// that form.
std::filesystem::path environmentFolder(const char* name)
{
    return std::filesystem::path(qEnvironmentVariable(name).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet Setup"));
    // The main application's language choice, read only: the setup program keeps no settings of its own.
    const UserDefaults defaults(UserDefaults::standardFolder());
    const BuildSettings settings = compiledBuildSettings();

    SetupEnvironment environment;
    // The program is Contents/bin/<name> inside its bundle.
    environment.setupBundle = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--update"))
        environment.updateBundle = arguments.at(2);
    environment.folders = Quillet::SetupFolders::resolve(QDir::homePath().toStdString(),
        environmentFolder("XDG_DATA_HOME"), environmentFolder("XDG_CONFIG_HOME"), environmentFolder("XDG_CACHE_HOME"),
        environmentFolder("XDG_STATE_HOME"));
    environment.identifier = SetupTrust::bundleIdentifier;
    environment.trustedKey = Quillet::BundleSignature::parseKey(SetupTrust::publicKey);
    environment.supportEmail = settings.supportEmail;
    environment.websiteHost = QUrl(settings.websiteAddress).host();
    environment.translate = interfaceTranslator(defaults);

    DetachedProgramLauncher launcher;
    QWidget* window = nullptr;
    SetupServices services;
    services.chooseFolder = [&window](const QString& start, const QString& prompt) -> std::optional<QString> {
        QFileDialog dialog(window, QString(), start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
    services.confirmUpdate
        = [&window](const QString& message, const QString& informative, const QString& update, const QString& cancel) {
              QMessageBox box(window);
              box.setObjectName(QStringLiteral("setup.updateAlert"));
              box.setTextFormat(Qt::PlainText);
              box.setText(message);
              box.setInformativeText(informative);
              QPushButton* first = box.addButton(update, QMessageBox::AcceptRole);
              box.addButton(cancel, QMessageBox::RejectRole);
              box.setDefaultButton(first);
              box.exec();
              return box.clickedButton() == first;
          };
    services.launcher = &launcher;
    services.quit = [] { QCoreApplication::quit(); };

    SetupController controller(std::move(environment), std::move(services));
    SetupWindow setupWindow(controller);
    window = &setupWindow;
    setupWindow.show();
    if (controller.update())
        controller.perform();
    return QApplication::exec();
}
