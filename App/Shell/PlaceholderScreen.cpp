/*
 * Shows a title and, if a close callback was given, a button, both translated again whenever the
 * model's section or a setting changes.
 */
#include "Shell/PlaceholderScreen.h"

#include "Components/ViewStyle.h"
#include "Model/AppModel.h"
#include "Model/InterfaceText.h"
#include "Model/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Lays out the widgets but sets no texts; those come from refresh, through the two signals or a
// direct call.
PlaceholderScreen::PlaceholderScreen(AppModel& model,
    std::function<std::string()> englishTitle,
    std::function<void()> close,
    QWidget* parent)
    : QWidget(parent), m_model(model), m_englishTitle(std::move(englishTitle)), m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("placeholder"));
    m_title->setObjectName(QStringLiteral("placeholder.title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ViewStyle::pixelFont(font(), 22, QFont::DemiBold));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(32, 32, 32, 32);
    m_layout->setSpacing(16);
    m_layout->addWidget(m_title);
    // An empty callback leaves m_close null, which refresh checks for. The test has to come before
    // the callback is moved into the connection.
    if (close) {
        m_close = new QPushButton(this);
        m_close->setObjectName(QStringLiteral("placeholder.close"));
        connect(m_close, &QPushButton::clicked, this, std::move(close));
        auto* row = new QHBoxLayout;
        row->addWidget(m_close);
        row->addStretch();
        m_layout->addLayout(row);
    }
    m_layout->addStretch();
    connect(&model, &AppModel::sectionChanged, this, &PlaceholderScreen::refresh);
    connect(&model.defaults(), &UserDefaults::changed, this, &PlaceholderScreen::refresh);
}

void PlaceholderScreen::refresh()
{
    // The title function runs on each refresh, so the English title may depend on the current
    // state.
    m_title->setText(interfaceText(m_model.defaults(), m_englishTitle()));
    m_title->setAccessibleName(m_title->text());
    if (m_close) {
        m_close->setText(ViewStyle::literalText(interfaceText(m_model.defaults(), "Close")));
        m_close->setAccessibleName(interfaceText(m_model.defaults(), "Close"));
    }
}
