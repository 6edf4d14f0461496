#include "Workspace/ResizeOptionCard.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

ResizeOptionCard::ResizeOptionCard(AppModel& model, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_heading(new Eyebrow("02 · Make them fit", interfaceTranslator(model.defaults()), this))
    , m_label(new QLabel(this))
    , m_edge(new QComboBox(this))
    , m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("resize.card"));
    auto* stack = contentLayout();
    stack->setSpacing(15);
    stack->addWidget(m_heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setBuddy(m_edge);
    row->addWidget(m_label);
    m_edge->setObjectName(QStringLiteral("resize.edge"));
    m_edge->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Only the user's choice writes the model; filling the list from the model does not.
    connect(m_edge, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_model.setLongestEdge(m_edge->itemData(index).toLongLong());
    });
    row->addWidget(m_edge);
    row->addStretch(1);
    stack->addLayout(row);

    m_note->setTextFormat(Qt::PlainText);
    m_note->setFont(ViewStyle::pixelFont(font(), 12));
    m_note->setWordWrap(true);
    stack->addWidget(m_note);

    sync();
}

QString ResizeOptionCard::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

// For 1600 this gives just the four presets. For 1000 it gives five entries, with "Suggested size:
// 1000 px" ahead of them.
std::vector<ResizeOptionCard::Choice> ResizeOptionCard::choices(qint64 current)
{
    std::vector<Choice> result;
    const bool preset
        = std::any_of(presets.begin(), presets.end(), [&](const Preset& entry) { return entry.value == current; });
    if (!preset)
        result.push_back({current, "Suggested size: " + std::to_string(current) + " px"});
    for (const auto& entry : presets)
        result.push_back({entry.value, std::string(entry.label)});
    return result;
}

void ResizeOptionCard::sync()
{
    setEnabled(!m_model.isRunning());
    m_heading->refresh();
    m_label->setText(text("Longest side"));
    m_edge->setAccessibleName(m_label->text());

    // Entries are updated in place, so an open list is not torn down under the user.
    const qint64 current = m_model.longestEdge();
    const auto wanted = choices(current);
    // Changing items can move the current index; blocking the signals keeps those passing states
    // from listeners.
    const QSignalBlocker blocker(m_edge);
    // Entries leave and join at the front, where the suggested size sits, so the presets keep
    // their own items when it comes or goes.
    while (m_edge->count() > static_cast<int>(wanted.size()))
        m_edge->removeItem(0);
    while (m_edge->count() < static_cast<int>(wanted.size()))
        m_edge->insertItem(0, QString());
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const int item = static_cast<int>(index);
        m_edge->setItemText(item, text(wanted[index].label));
        m_edge->setItemData(item, QVariant::fromValue(wanted[index].value));
    }
    // choices() includes `current` whether or not it is a preset, so there is an entry to find.
    m_edge->setCurrentIndex(m_edge->findData(QVariant::fromValue(current)));

    m_note->setText(text("Keep proportions. Never enlarge smaller images. Export as PNG."));
    ViewStyle::useSecondaryColour(m_note);
}
