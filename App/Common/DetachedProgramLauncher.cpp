#include "Common/DetachedProgramLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

void DetachedProgramLauncher::open(const QString& applicationBundle, std::function<void(bool opened)> done)
{
    const QString name = QFileInfo(applicationBundle).completeBaseName();
    const QString executable = QDir(applicationBundle).filePath(QStringLiteral("Contents/bin/") + name);
    const bool opened = QFileInfo(executable).isExecutable() && QProcess::startDetached(executable, {});
    QTimer::singleShot(0, [done = std::move(done), opened] { done(opened); });
}
