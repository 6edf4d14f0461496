#include "Model/AppModel.h"

#include "Model/AccessScopes.h"
#include "Model/FilePanels.h"
#include "Model/InterfaceText.h"
#include "Model/TextConversion.h"

#include "Core/Cancellation.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

using namespace Quillet;
namespace fs = std::filesystem;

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
            if (started && model)
                model->m_access->stopAccess(item);
        });
}

void AppModel::submitFeedback(FeedbackMessage message, QObject* receiver, std::function<void(FeedbackOutcome)> done)
{
    m_pool.start([this, message = std::move(message), address = utf8(m_buildSettings.feedbackServiceAddress),
                     transport = m_feedbackTransport, receiver = QPointer<QObject>(receiver), done = std::move(done),
                     stop = m_lifetime.get_token()]() mutable {
        FeedbackOutcome outcome = FeedbackError::unavailable;
        try {
            outcome = Quillet::submitFeedback(message, address, transport, stop);
        } catch (const CancellationError&) {
            // Only the model going away stops a submission; nobody waits for its answer.
            return;
        } catch (...) {
            // Only allocation failure: the message did not go out.
        }
        // The pointer is read on the model's thread only, where the receiver lives.
        QMetaObject::invokeMethod(
            this,
            [receiver, done = std::move(done), outcome] {
                if (receiver)
                    done(outcome);
            },
            Qt::QueuedConnection);
    });
}
