#include "Workspace/WorkspaceProgressCard.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

WorkspaceProgressCard::WorkspaceProgressCard(AppModel& model, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_message(new QLabel(this))
    , m_cancel(new QPushButton(this))
    , m_bar(new QProgressBar(this))
    , m_caption(new QLabel(this))
{
    setObjectName(QStringLiteral("task.progressCard"));
    auto* stack = contentLayout();
    stack->setSpacing(14);

    auto* row = new QHBoxLayout;
    m_message->setObjectName(QStringLiteral("task.progressMessage"));
    // Plain text, so that markup characters in a message show as they are.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(ViewStyle::pixelFont(font(), 13, QFont::DemiBold));
    m_message->setWordWrap(true);
    row->addWidget(m_message, 1);
    m_cancel->setObjectName(QStringLiteral("task.cancel"));
    // Only passes the request on; the card itself changes at a later sync().
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    row->addWidget(m_cancel);
    stack->addLayout(row);

    m_bar->setObjectName(QStringLiteral("task.progress"));
    m_bar->setRange(0, steps);
    m_bar->setTextVisible(false);
    stack->addWidget(m_bar);

    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_caption->setFont(ViewStyle::pixelFont(font(), 10));
    stack->addWidget(m_caption);

    sync();
}

void WorkspaceProgressCard::sync()
{
    const auto& defaults = m_model.defaults();
    // Message and fraction come from one snapshot, so they belong together.
    const auto progress = m_model.workspaceProgress();
    m_message->setText(interfaceText(defaults, progress.message));
    m_cancel->setText(interfaceText(defaults, "Cancel"));
    m_cancel->setAccessibleName(m_cancel->text());
    m_bar->setValue(ViewStyle::progressValue(progress.fraction, steps));
    m_bar->setAccessibleName(interfaceText(defaults, "Task progress"));
    m_caption->setText(interfaceText(defaults, "You can keep this window open or check Activity."));
    // Applied again at each sync, since the colour is made from the palette, which may have
    // changed.
    ViewStyle::useSecondaryColour(m_caption);
}
