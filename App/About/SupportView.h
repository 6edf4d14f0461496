#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

class AppModel;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct BuildSettings;

// The "About & support" pane: version, the maker's credit and notice, contact buttons, the four documents,
// the update check while the build has an update feed, and the diagnostics record with its preview and save.
// Nothing on it sends data anywhere. Keeps the shown document, preview and save status only while it lives.
// Interface thread only; the model must outlive it.
class SupportView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int paneWidth = 630;
    static constexpr std::string_view suggestedFileName = "Quillet-diagnostics.json";
    static constexpr std::string_view savedStatus = "Saved. Nothing was sent online.";
    static constexpr std::string_view saveFailure = "The file could not be saved. Choose another location.";
    static constexpr std::string_view documentFailure = "This document could not be loaded.";
    // Where the compiled-in documents live: "<name>.txt" and "<name>-es.txt".
    static constexpr std::string_view documentFolder = ":/documents";

    // `close` hides the pane.
    SupportView(AppModel& model, std::function<void()> close, QWidget* parent = nullptr);

    // "Quillet 1.0.0 · 7": the short version ("Unknown" when empty) and the build number (possibly empty).
    static QString versionLine(const BuildSettings& settings);
    // The text of document `name` in `language`: "<name>-es.txt" in `folder` for Spanish, else (or when that
    // is missing, too large or not UTF-8) "<name>.txt"; nothing when neither reads.
    static std::optional<QString> loadDocument(const QString& folder, const QString& name, std::string_view language);
    // Writes `data` to `file` atomically: the file is either replaced whole or left as it was. Returns the
    // English status line.
    static std::string_view writeAtomically(const QByteArray& data, const std::filesystem::path& file);

    // Shows document `name` in the interface language (also re-read on a language change).
    void read(const QString& name);
    // The record now, pretty-printed with sorted keys; nothing when it cannot be encoded.
    std::optional<QByteArray> diagnostics() const;
    void previewDiagnostics();
    // Asks where to save the record and reports the outcome in the status line; a cancelled panel clears it.
    void saveDiagnostics();

    const QString& document() const noexcept { return m_document; }
    const QString& notice() const noexcept { return m_notice; }
    const std::optional<std::string_view>& saveStatus() const noexcept { return m_saveStatus; }

private:
    QString text(std::string_view english) const;
    void sync();

    AppModel& m_model;
    std::function<void()> m_close;
    std::optional<QString> m_documentName;
    QString m_document;
    QString m_notice;
    std::optional<std::string_view> m_saveStatus;

    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_legal;
    QPushButton* m_contact;
    QPushButton* m_feedback;
    QPushButton* m_releaseNotes;
    QPushButton* m_privacy;
    QPushButton* m_terms;
    QPushButton* m_notices;
    QLabel* m_documentText;
    QLabel* m_updatesHeading;
    QLabel* m_updatesText;
    QPushButton* m_check;
    QLabel* m_diagnosticsHeading;
    QLabel* m_diagnosticsText;
    QPushButton* m_preview;
    QLabel* m_previewText;
    QPushButton* m_save;
    QLabel* m_statusText;
    QPushButton* m_supportLink;
    QLabel* m_supportPending;
    QPushButton* m_done;
};
