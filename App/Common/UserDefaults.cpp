#include "Common/UserDefaults.h"

#include "Platform/UniqueFd.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At most `limit` + 1 bytes, so an oversized file is recognised without reading all of it.
std::optional<QByteArray> readCapped(int fd, std::int64_t limit)
{
    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() <= limit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<qsizetype>(count));
    }
    return bytes;
}

bool isOneOf(const QString& value, std::initializer_list<QLatin1String> choices)
{
    for (const auto& choice : choices)
        if (value == choice)
            return true;
    return false;
}

} // namespace

UserDefaults::UserDefaults(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder))
{
    load();
}

QString UserDefaults::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillet");
}

QString UserDefaults::filePath() const
{
    return m_folder + QLatin1Char('/') + fileName;
}

void UserDefaults::load()
{
    const QByteArray path = QFile::encodeName(filePath());
    // Non-blocking, so a FIFO in the file's place cannot hang the start-up.
    const Quillet::UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        m_loadState = errno == ENOENT ? LoadState::absent : LoadState::unreadable;
        return;
    }
    m_loadState = LoadState::unreadable;
    struct stat status
    {
    };
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > sizeLimit)
        return;
    const auto bytes = readCapped(fd.get(), sizeLimit);
    if (!bytes || bytes->size() > sizeLimit)
        return;
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    m_values = document.object();
    m_loadState = LoadState::loaded;
}

QJsonValue UserDefaults::value(const QString& key) const
{
    return m_values.value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const auto stored = m_values.value(key);
    if (!stored.isBool())
        return std::nullopt;
    return stored.toBool();
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const auto stored = m_values.value(key);
    if (!stored.isString())
        return std::nullopt;
    return stored.toString();
}

bool UserDefaults::setBool(const QString& key, bool value)
{
    m_values.insert(key, value);
    return announceAndSave(key);
}

bool UserDefaults::setString(const QString& key, const QString& value)
{
    m_values.insert(key, value);
    return announceAndSave(key);
}

bool UserDefaults::remove(const QString& key)
{
    m_values.remove(key);
    return announceAndSave(key);
}

QString UserDefaults::languageChoice() const
{
    const auto stored = stringValue(languageKey);
    if (stored && isOneOf(*stored, {QLatin1String("system"), QLatin1String("en"), QLatin1String("es")}))
        return *stored;
    return QStringLiteral("system");
}

QString UserDefaults::appearanceChoice() const
{
    const auto stored = stringValue(appearanceKey);
    if (stored && isOneOf(*stored, {QLatin1String("system"), QLatin1String("light"), QLatin1String("dark")}))
        return *stored;
    return QStringLiteral("system");
}

bool UserDefaults::modelSuggestions() const
{
    return boolValue(modelSuggestionsKey).value_or(true);
}

bool UserDefaults::announceAndSave(const QString& key)
{
    // Written before the announcement, so a listener that reads the file sees the new value.
    const bool saved = save();
    emit changed(key);
    return saved;
}

bool UserDefaults::save()
{
    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Compact);
    // A file the next start could not read back would lose every setting.
    if (bytes.size() > sizeLimit)
        return false;

    const QByteArray folder = QFile::encodeName(m_folder);
    if (!QDir().mkpath(QFileInfo(m_folder).absolutePath()))
        return false;
    if (::mkdir(folder.constData(), 0700) == 0) {
        // The mode given to mkdir is narrowed by the umask only; make it exact.
        if (::chmod(folder.constData(), 0700) != 0)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }

    const QString path = filePath();
    if (m_loadState == LoadState::unreadable && !m_unreadableSetAside) {
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(path + QStringLiteral(".unreadable"));
        if (::rename(from.constData(), to.constData()) != 0 && errno != ENOENT)
            return false;
        m_unreadableSetAside = true;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile gives a new file the umask's mode and an existing one its old mode; settings are owner-only.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}
