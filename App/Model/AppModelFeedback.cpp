#include "Model/AppModel.h"
#include "Model/AppModelBackground.h"

#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Model/AccessScopes.h"
#include "Model/FilePanels.h"

#include "Core/Cancellation.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

using namespace Quillet;
namespace fs = std::filesystem;

// `chosen` runs only for exactly one local file; a cancelled panel gives no call at all. Access to
// the file lasts only while `chosen` runs, so the caller must read it before returning.
void AppModel::chooseImageFile(std::string_view title, std::function<void(const fs::path& file)> chosen)
{
    if (!m_panels)
        return;
    PanelRequest request;
    request.title = interfaceText(m_defaults, title);
    request.prompt = interfaceText(m_defaults, "Attach");
    request.allowedExtensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")};
    m_panels->open(
        request, [model = QPointer<AppModel>(this), chosen = std::move(chosen)](std::optional<QList<QUrl>> answer) {
            if (!model || !answer || answer->size() != 1 || !answer->front().isLocalFile())
                return;
            const QUrl item = answer->front();
            const bool started = model->m_access->startAccess(item);
            chosen(fs::path(item.toLocalFile().toStdString()));
            // `chosen` may destroy the model, hence the second check. Access is stopped only if it
            // was really started, which keeps the calls paired.
            if (started && model)
                model->m_access->stopAccess(item);
        });
}

// Here cancelling is reported: `chosen` gets no path when there are no panels, no answer or a
// location that isn't local. It may therefore run before this method returns.
void AppModel::chooseJSONSaveLocation(std::string_view title,
    const QString& suggestedName,
    std::function<void(std::optional<fs::path> file)> chosen)
{
    if (!m_panels) {
        chosen(std::nullopt);
        return;
    }
    SavePanelRequest request;
    request.title = interfaceText(m_defaults, title);
    request.suggestedName = suggestedName;
    request.allowedExtensions = {QStringLiteral("json")};
    request.filterName = interfaceText(m_defaults, "JSON files");
    m_panels->save(request, [model = QPointer<AppModel>(this), chosen = std::move(chosen)](std::optional<QUrl> answer) {
        if (!model)
            return;
        if (!answer || !answer->isLocalFile())
            chosen(std::nullopt);
        else
            chosen(fs::path(answer->toLocalFile().toStdString()));
    });
}

// `done` is skipped if `receiver` is null, from the start or by the time the answer arrives, or if
// the work ends in a `CancellationError`. The work holds its own message, address and transport,
// so it reads no model member on the pool.
void AppModel::submitFeedback(FeedbackMessage message, QObject* receiver, std::function<void(FeedbackOutcome)> done)
{
    // Only the model going away stops a submission; a receiver that has gone is given no answer.
    runInBackground([receiver = QPointer<QObject>(receiver)] { return !receiver.isNull(); }, {},
        [message = std::move(message), address = utf8(m_buildSettings.feedbackServiceAddress),
            transport = m_feedbackTransport,
            stop = m_lifetime.get_token()] { return Quillet::submitFeedback(message, address, transport, stop); },
        [done](FeedbackOutcome outcome) { done(std::move(outcome)); },
        // Only allocation failure: the message did not go out.
        [done](QString) { done(FeedbackError::unavailable); });
}
