#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

// The user's settings: one JSON object in "Settings.json" inside a folder the caller chooses, so Booleans
// stay Booleans and strings stay strings. Read once at creation; every change is written at once, atomically.
//
// A file that is not a regular file, is larger than `sizeLimit`, or does not hold a JSON object is treated
// as empty and left as it is on disk. It is only replaced when a setting is next changed, and then it is
// first moved aside to "Settings.json.unreadable" (replacing an older one) so its bytes are never lost.
//
// Writing creates the folder (mode 0700, its parents as needed) and gives the file mode 0600. A failed write
// keeps the new value in memory for this run and leaves the file as it was. Interface thread only.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1String languageKey{"QuilletLanguage"};
    static constexpr QLatin1String appearanceKey{"QuilletAppearance"};
    static constexpr QLatin1String modelSuggestionsKey{"QuilletModelSuggestions"};
    static constexpr QLatin1String fileName{"Settings.json"};
    static constexpr std::int64_t sizeLimit = 1'000'000;

    enum class LoadState {
        // No file yet: every setting has its default.
        absent,
        loaded,
        // The file exists but could not be used; see above.
        unreadable,
    };

    // `folder` is an absolute path, usually `standardFolder()`. Creation only reads; it never writes.
    explicit UserDefaults(QString folder, QObject* parent = nullptr);

    // The XDG configuration folder + "Quillet".
    static QString standardFolder();

    QString filePath() const;
    LoadState loadState() const noexcept { return m_loadState; }

    // The stored JSON value, undefined when the key is absent.
    QJsonValue value(const QString& key) const;
    // The stored value when it has that type; nothing when absent or of another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;

    // Each stores the value, emits `changed(key)` (also when the value is unchanged) and writes the file.
    // Returns whether the file was written.
    bool setBool(const QString& key, bool value);
    bool setString(const QString& key, const QString& value);
    bool remove(const QString& key);

    // "QuilletLanguage": the stored choice when it is "system", "en" or "es", else "system".
    QString languageChoice() const;
    // "QuilletAppearance": the stored choice when it is "system", "light" or "dark", else "system".
    QString appearanceChoice() const;
    // "QuilletModelSuggestions": the stored Boolean; true when absent or holding anything else.
    bool modelSuggestions() const;

signals:
    void changed(const QString& key);

private:
    void load();
    bool save();
    bool announceAndSave(const QString& key);

    QString m_folder;
    QJsonObject m_values;
    LoadState m_loadState = LoadState::absent;
    // Set once an unreadable file has been moved aside, so later writes replace the new file only.
    bool m_unreadableSetAside = false;
};
