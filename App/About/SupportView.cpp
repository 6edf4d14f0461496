#include "About/SupportView.h"

#include "Common/BuildSettings.h"
#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Components/PublisherCredit.h"
#include "Components/SupportLink.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"
#include "Model/UpdateController.h"

#include "Support/FeedbackTopic.h"
#include "Support/SupportDiagnostics.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <stdexcept>

// Outside every namespace, as Q_INIT_RESOURCE requires: the documents live in a static library, whose
// resource initialiser the linker keeps only when something refers to it.
static void initialiseDocuments()
{
    Q_INIT_RESOURCE(Documents);
}

using Quillet::FeedbackTopic;
using Quillet::SupportDiagnostics;

namespace {

// Far above the largest document; anything bigger is not one of ours.
constexpr qint64 documentCap = 1 << 20;
constexpr int margin = 32;
constexpr int blockMargin = 8;

std::optional<QString> readUTF8(const QString& path)
{
    QFile file(path);
    // The cap is checked twice: by size before reading, and by reading at most one byte beyond it,
    // 1048577 bytes, which catches a file that holds more than its reported size. A file of
    // exactly 1048576 bytes is accepted.
    if (!file.open(QIODevice::ReadOnly) || file.size() > documentCap)
        return std::nullopt;
    const QByteArray bytes = file.read(documentCap + 1);
    if (bytes.size() > documentCap)
        return std::nullopt;
    // Stateless makes a multi-byte sequence cut off at the end an error; otherwise the decoder
    // would hold it back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy proxy, and converting it to QString does the decoding, so
    // `hasError` means something only after this line.
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QLabel* wrappingLabel(const QString& name, QWidget* parent, bool selectable)
{
    QLabel* label = ViewStyle::plainLabel(name, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QPushButton* button(const QString& name, QWidget* parent)
{
    auto* result = new QPushButton(parent);
    result->setObjectName(name);
    return result;
}

} // namespace

SupportView::SupportView(AppModel& model, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_close(std::move(close))
    , m_title(ViewStyle::plainLabel(QStringLiteral("support.title"), this))
    , m_version(ViewStyle::plainLabel(QStringLiteral("support.version"), this))
    , m_legal(wrappingLabel(QStringLiteral("support.legal"), this, true))
    , m_contact(button(QStringLiteral("support.contact"), this))
    , m_feedback(button(QStringLiteral("support.feedback"), this))
    , m_releaseNotes(button(QStringLiteral("support.document.ReleaseNotes"), this))
    , m_privacy(button(QStringLiteral("support.document.Privacy"), this))
    , m_terms(button(QStringLiteral("support.document.Terms"), this))
    , m_notices(button(QStringLiteral("support.document.ThirdPartyNotices"), this))
    , m_documentText(wrappingLabel(QStringLiteral("support.document"), this, true))
    , m_updatesHeading(ViewStyle::plainLabel(QStringLiteral("support.updatesHeading"), this))
    , m_updatesText(wrappingLabel(QStringLiteral("support.updates"), this, false))
    , m_check(button(QStringLiteral("support.checkForUpdates"), this))
    , m_diagnosticsHeading(ViewStyle::plainLabel(QStringLiteral("support.diagnosticsHeading"), this))
    , m_diagnosticsText(wrappingLabel(QStringLiteral("support.diagnostics"), this, false))
    , m_preview(button(QStringLiteral("support.preview"), this))
    , m_previewText(wrappingLabel(QStringLiteral("support.previewText"), this, true))
    , m_save(button(QStringLiteral("support.save"), this))
    , m_statusText(wrappingLabel(QStringLiteral("support.saveStatus"), this, false))
    , m_supportLink(supportLinkButton(model.buildSettings(), QStringLiteral("support.mail"), this))
    , m_supportPending(wrappingLabel(QStringLiteral("support.pending"), this, false))
    , m_done(button(QStringLiteral("support.done"), this))
{
    initialiseDocuments();
    setObjectName(QStringLiteral("support.pane"));
    setFixedWidth(paneWidth);

    m_title->setFont(ViewStyle::serifFont(font(), 27, QFont::Medium));
    QFont headline = font();
    headline.setBold(true);
    m_version->setFont(headline);
    m_updatesHeading->setFont(headline);
    m_diagnosticsHeading->setFont(headline);
    m_previewText->setFont(ViewStyle::monospacedFont(11));
    m_previewText->setWordWrap(false);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    // A pane is no dialog, so its default button needs its own binding: Return anywhere in the pane is "Done".
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_done, &QPushButton::click);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(18);
    column->addWidget(m_title);
    column->addWidget(m_version);
    column->addWidget(new PublisherCredit(this), 0, Qt::AlignLeft);
    column->addWidget(m_legal);

    auto* contactRow = new QHBoxLayout;
    contactRow->addWidget(m_contact);
    contactRow->addWidget(m_feedback);
    contactRow->addStretch(1);
    column->addLayout(contactRow);

    auto* section = new QVBoxLayout;
    section->setSpacing(16);
    auto* documentRow = new QHBoxLayout;
    for (QPushButton* document : {m_releaseNotes, m_privacy, m_terms, m_notices})
        documentRow->addWidget(document);
    documentRow->addStretch(1);
    section->addLayout(documentRow);
    section->addWidget(m_documentText);

    auto* updates = new QVBoxLayout;
    updates->setContentsMargins(blockMargin, blockMargin, blockMargin, blockMargin);
    updates->setSpacing(8);
    updates->addWidget(m_updatesText);
    updates->addWidget(m_check, 0, Qt::AlignLeft);
    section->addWidget(m_updatesHeading);
    section->addLayout(updates);

    auto* diagnostics = new QVBoxLayout;
    diagnostics->setContentsMargins(blockMargin, blockMargin, blockMargin, blockMargin);
    diagnostics->setSpacing(10);
    diagnostics->addWidget(m_diagnosticsText);
    diagnostics->addWidget(m_preview, 0, Qt::AlignLeft);
    diagnostics->addWidget(m_previewText);
    diagnostics->addWidget(m_save, 0, Qt::AlignLeft);
    diagnostics->addWidget(m_statusText);
    diagnostics->addWidget(m_supportLink, 0, Qt::AlignLeft);
    diagnostics->addWidget(m_supportPending);
    section->addWidget(m_diagnosticsHeading);
    section->addLayout(diagnostics);
    column->addLayout(section);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_done);
    column->addLayout(bottom);

    connect(m_contact, &QPushButton::clicked, this, [this] { m_model.contact(FeedbackTopic::help); });
    connect(m_feedback, &QPushButton::clicked, this, [this] { m_model.contact(FeedbackTopic::feedback); });
    const std::pair<QPushButton*, QString> documents[]
        = {{m_releaseNotes, QStringLiteral("ReleaseNotes")}, {m_privacy, QStringLiteral("Privacy")},
            {m_terms, QStringLiteral("Terms")}, {m_notices, QStringLiteral("ThirdPartyNotices")}};
    for (const auto& [document, name] : documents)
        connect(document, &QPushButton::clicked, this, [this, name = name] { read(name); });
    connect(m_check, &QPushButton::clicked, this, [this] {
        if (!m_model.hasActiveJobs())
            m_model.updates().check();
    });
    connect(m_preview, &QPushButton::clicked, this, &SupportView::previewDiagnostics);
    connect(m_save, &QPushButton::clicked, this, &SupportView::saveDiagnostics);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    connect(&model.defaults(), &UserDefaults::changed, this, [this] {
        // The shown document and preview follow the interface language.
        if (m_documentName)
            read(*m_documentName);
        if (!m_notice.isEmpty())
            previewDiagnostics();
        sync();
    });
    connect(&model, &AppModel::jobsChanged, this, &SupportView::sync);
    connect(&model.updates(), &UpdateController::canCheckChanged, this, &SupportView::sync);
    sync();
}

QString SupportView::versionLine(const BuildSettings& settings)
{
    const QString version = settings.shortVersion.isEmpty() ? QStringLiteral("Unknown") : settings.shortVersion;
    // The two-argument `arg` fills both places in one pass, so a "%2" inside the version would not
    // be replaced. An empty version with build 7 gives "Quillet Unknown · 7".
    return QStringLiteral("Quillet %1 \u00b7 %2").arg(version, settings.buildNumber);
}

std::optional<QString> SupportView::loadDocument(const QString& folder, const QString& name, std::string_view language)
{
    // Only the exact code "es" selects a translation. For "Privacy" that tries "Privacy-es.txt"
    // and, when this cannot be read, goes on to "Privacy.txt"; other codes start with the latter.
    if (language == "es")
        if (auto spanish = readUTF8(folder + QLatin1Char('/') + name + QStringLiteral("-es.txt")))
            return spanish;
    return readUTF8(folder + QLatin1Char('/') + name + QStringLiteral(".txt"));
}

std::string_view SupportView::writeAtomically(const QByteArray& data, const std::filesystem::path& file)
{
    // QSaveFile writes to a temporary file and moves it over `file` in `commit`. On an early
    // return its destructor discards the temporary file, so a short write leaves the old file in
    // place.
    QSaveFile output(QString::fromStdString(file.string()));
    if (!output.open(QIODevice::WriteOnly) || output.write(data) != data.size() || !output.commit())
        return saveFailure;
    return savedStatus;
}

void SupportView::read(const QString& name)
{
    // Kept even when loading fails, so the next change in the defaults tries again and also
    // retranslates the failure message. That handler passes `*m_documentName` itself; the line is
    // then a self-assignment, and `name` still refers to the stored value.
    m_documentName = name;
    const auto loaded = loadDocument(qText(documentFolder), name, interfaceLanguage(m_model.defaults()));
    m_document = loaded ? *loaded : text(documentFailure);
    sync();
}

std::optional<QByteArray> SupportView::diagnostics() const
{
    const QString version = m_model.buildSettings().shortVersion;
    const std::string shortVersion = utf8(version);
    const SupportDiagnostics record = SupportDiagnostics::collect(m_model.jobs(),
        version.isEmpty() ? std::nullopt : std::optional<std::string_view>(shortVersion),
        interfaceLanguage(m_model.defaults()));
    try {
        return QByteArray::fromStdString(record.prettyJSON());
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

void SupportView::previewDiagnostics()
{
    const auto data = diagnostics();
    // Cleared before the decoding, so a failure closes an old preview instead of leaving outdated
    // text on view.
    m_notice.clear();
    if (data) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder(*data);
        if (!decoder.hasError())
            m_notice = decoded;
    }
    sync();
}

void SupportView::saveDiagnostics()
{
    // Collected anew and not taken from the preview, so the file holds the state at this click
    // even if jobs have changed since the preview was made.
    const auto data = diagnostics();
    if (!data) {
        m_saveStatus = saveFailure;
        sync();
        return;
    }
    // The callback owns its bytes and holds the view through a QPointer, because the choice may
    // come back after this method has returned, or even after the pane is gone; in that case
    // nothing is written. Without a chosen path the status is cleared, otherwise it becomes the
    // outcome of the write.
    m_model.chooseJSONSaveLocation("Save diagnostics", qText(suggestedFileName),
        [view = QPointer<SupportView>(this), data = *data](std::optional<std::filesystem::path> file) {
            if (!view)
                return;
            view->m_saveStatus = file ? std::optional(writeAtomically(data, *file)) : std::nullopt;
            view->sync();
        });
}

QString SupportView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

void SupportView::sync()
{
    ViewStyle::setTextIfChanged(m_title, text("About & support"));
    ViewStyle::setTextIfChanged(m_version, versionLine(m_model.buildSettings()));
    ViewStyle::setTextIfChanged(m_legal, text("© Corvel’s Labs. All rights reserved."));
    setButtonText(m_contact, text("Contact support"));
    setButtonText(m_feedback, text("Send feedback"));
    setButtonText(m_releaseNotes, text("Release notes"));
    setButtonText(m_privacy, text("Privacy"));
    setButtonText(m_terms, text("License terms"));
    setButtonText(m_notices, text("Third-party notices"));

    // Documents and the preview are shown as they are, never translated.
    ViewStyle::setTextIfChanged(m_documentText, m_document);
    m_documentText->setVisible(!m_document.isEmpty());

    ViewStyle::setTextIfChanged(m_updatesHeading, text("Updates"));
    const bool configured = m_model.updates().configured();
    ViewStyle::setTextIfChanged(m_updatesText,
        configured ? text("Update checks contact the release server. Downloads and feeds require valid signatures. "
                          "Checks run at launch, at most once a day, and when you ask; your files are never uploaded.")
                   : text("The update service is not configured for this development build. Signed update checks "
                          "will be available in the commercial release."));
    setButtonText(m_check, text("Check for Updates…"));
    m_check->setVisible(configured);
    m_check->setEnabled(m_model.updates().canCheck() && !m_model.hasActiveJobs());

    ViewStyle::setTextIfChanged(m_diagnosticsHeading, text("Get help without sharing your files"));
    ViewStyle::setTextIfChanged(m_diagnosticsText,
        text("Diagnostics contain only the app and system versions, architecture, language and counts of task "
             "states. They exclude file names, paths, file contents, searches, bookmarks and device identifiers. "
             "Nothing is sent automatically."));
    setButtonText(m_preview, text("Preview diagnostics…"));
    ViewStyle::setTextIfChanged(m_previewText, m_notice);
    m_previewText->setVisible(!m_notice.isEmpty());
    setButtonText(m_save, text("Save diagnostics…"));
    ViewStyle::setTextIfChanged(m_statusText, m_saveStatus ? text(*m_saveStatus) : QString());
    m_statusText->setVisible(m_saveStatus.has_value());
    ViewStyle::setTextIfChanged(m_supportPending,
        text("The public support address is pending release setup. Share the exported report with the person who "
             "supplied this development build."));
    showSupportAddress(m_model.buildSettings().supportEmail, m_supportLink, m_supportPending);
    for (QLabel* label : {m_legal, m_documentText})
        fitWrappedHeight(label, paneWidth - 2 * margin);
    for (QLabel* label : {m_updatesText, m_diagnosticsText, m_statusText, m_supportPending})
        fitWrappedHeight(label, paneWidth - 2 * margin - 2 * blockMargin);
    setButtonText(m_done, text("Done"));
}
