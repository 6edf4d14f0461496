/*
 * Adds an update button to the placeholder screen and keeps it in step with the model. Changes to
 * jobs, to the updater's readiness and to the user defaults all lead to sync, which reads
 * everything again.
 */
#include "Shell/SupportPlaceholder.h"

#include "Components/ViewStyle.h"
#include "Model/AppModel.h"
#include "Model/InterfaceText.h"
#include "Model/UpdateController.h"
#include "Model/UserDefaults.h"

#include <QPushButton>
#include <QVBoxLayout>

SupportPlaceholder::SupportPlaceholder(AppModel& model, std::function<void()> close, QWidget* parent)
    : PlaceholderScreen(
        model,
        [] { return std::string("About & support"); },
        std::move(close),
        parent)
    , m_check(new QPushButton(this))
{
    m_check->setObjectName(QStringLiteral("support.checkForUpdates"));
    m_layout->insertWidget(1, m_check, 0, Qt::AlignLeft);
    connect(m_check, &QPushButton::clicked, this, [&model] {
        // Asked again at the click, so no check starts while jobs are active, whatever state the
        // button was last given.
        if (!model.hasActiveJobs())
            model.updates().check();
    });
    connect(&model, &AppModel::jobsChanged, this, &SupportPlaceholder::sync);
    connect(&model.updates(), &UpdateController::canCheckChanged, this, &SupportPlaceholder::sync);
    connect(&model.defaults(), &UserDefaults::changed, this, &SupportPlaceholder::sync);
    sync();
}

void SupportPlaceholder::sync()
{
    refresh();
    m_check->setText(ViewStyle::literalText(interfaceText(m_model.defaults(), "Check for Updates…")));
    m_check->setAccessibleName(interfaceText(m_model.defaults(), "Check for Updates…"));
    m_check->setVisible(m_model.updates().configured());
    // Visibility depends on the configuration alone; active jobs or an updater that is not ready
    // leave the button visible but disabled.
    m_check->setEnabled(m_model.updates().canCheck() && !m_model.hasActiveJobs());
}
