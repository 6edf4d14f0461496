#include "About/HelpView.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Palette.h"
#include "Components/SupportLink.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include "Support/FeedbackTopic.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using Quillet::FeedbackTopic;

// The English wording, passed through `text` on each `sync` and not shown directly. The length 3
// is repeated in `m_rows`, in the loops of the constructor and `sync`, and in the list of labels
// to colour, so a fourth step needs a change in each of them.
const HelpView::Step HelpView::steps[3] = {
    {"1", "Find something useful",
        "Search in everyday words or explore the available tasks. Search stays on this computer and never starts a "
        "task for you."},
    {"2", "Choose and review",
        "Add your files, review their order and the task settings, then choose a destination folder. You grant "
        "access only to the files and folders you select."},
    {"3", "Run, then enjoy the result",
        "Quillet creates and checks new files before saving them in a fresh folder. Use Show in folder to find "
        "them. Your originals remain unchanged."},
};

namespace {

// These three enter both the layout and the wrapped heights worked out in `sync`. If a margin or
// spacing changed in the layout alone, the heights would be computed for the wrong width.
constexpr int numberEdge = 29;
constexpr int inset = 32;
constexpr int rowSpacing = 16;

// The step number in the accent colour, centred on a faint accent circle.
class StepNumber final : public QLabel
{
public:
    explicit StepNumber(QWidget* parent) : QLabel(parent)
    {
        setFixedSize(numberEdge, numberEdge);
        setAlignment(Qt::AlignCenter);
        setTextFormat(Qt::PlainText);
        setFont(ViewStyle::serifFont(font(), 15, QFont::Medium));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QColor accent = Palette::accent().resolved(palette());
        QColor fill = accent;
        fill.setAlphaF(0.1f);
        {
            // The painter has its own block because it must have ended before QLabel::paintEvent
            // opens another one on this widget; Qt allows one active painter per paint device. The
            // circle comes first, so the digit lands on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(rect());
        }
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, accent);
        setPalette(colours);
        QLabel::paintEvent(event);
    }
};

// Its colour is set by `sync`, so it follows an appearance switch.
QLabel* secondaryLabel(const QString& name, QWidget* parent)
{
    QLabel* label = ViewStyle::plainLabel(name, parent);
    label->setWordWrap(true);
    label->setFont(ViewStyle::pixelFont(label->font(), 12));
    return label;
}

} // namespace

HelpView::HelpView(AppModel& model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dismiss(std::move(dismiss))
    , m_title(ViewStyle::plainLabel(QStringLiteral("help.title"), this))
    , m_troubleshooting(secondaryLabel(QStringLiteral("help.troubleshooting"), this))
    , m_contact(new QPushButton(this))
    , m_feedback(new QPushButton(this))
    , m_supportLink(supportLinkButton(model.buildSettings(), QStringLiteral("help.mail"), this))
    , m_done(new QPushButton(this))
{
    setObjectName(QStringLiteral("help.sheet"));
    setFixedWidth(sheetWidth);
    m_title->setFont(ViewStyle::serifFont(font(), 27, QFont::Medium));
    m_contact->setObjectName(QStringLiteral("help.contact"));
    m_feedback->setObjectName(QStringLiteral("help.feedback"));
    m_done->setObjectName(QStringLiteral("help.done"));
    m_done->setDefault(true);
    m_done->setAutoDefault(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(22);
    column->addWidget(m_title);
    for (int index = 0; index < 3; ++index) {
        const QString prefix = QStringLiteral("help.step%1.").arg(index + 1);
        m_rows[index] = {new StepNumber(this), ViewStyle::plainLabel(prefix + QStringLiteral("title"), this),
            secondaryLabel(prefix + QStringLiteral("text"), this)};
        m_rows[index].number->setObjectName(prefix + QStringLiteral("number"));
        column->addWidget(helpRow(m_rows[index]));
    }
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    column->addWidget(m_troubleshooting);
    auto* contactRow = new QHBoxLayout;
    contactRow->addWidget(m_contact);
    contactRow->addWidget(m_feedback);
    contactRow->addStretch(1);
    column->addLayout(contactRow);
    column->addWidget(m_supportLink, 0, Qt::AlignLeft);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_done);
    column->addLayout(bottom);

    connect(m_contact, &QPushButton::clicked, this, [this] { m_model.contact(FeedbackTopic::help); });
    connect(m_feedback, &QPushButton::clicked, this, [this] { m_model.contact(FeedbackTopic::feedback); });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(&model.defaults(), &UserDefaults::changed, this, &HelpView::sync);
    sync();
}

// The labels arrive as children of the sheet; adding them to the row's layout makes them children
// of `widget`. The text column has the row's only stretch, so it takes the width that the number
// and the spacing leave.
QWidget* HelpView::helpRow(StepRow& row)
{
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    layout->addWidget(row.number, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    row.title->setFont(ViewStyle::pixelFont(row.title->font(), 14, QFont::DemiBold));
    texts->addWidget(row.title);
    texts->addWidget(row.explanation);
    layout->addLayout(texts, 1);
    return widget;
}

QString HelpView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

// May run any number of times: it replaces text, colour and height and adds no widgets. Heights
// come after the texts, since they are measured from what each label then holds.
void HelpView::sync()
{
    ViewStyle::setTextIfChanged(m_title, text("Help & feedback"));
    for (int index = 0; index < 3; ++index) {
        ViewStyle::setTextIfChanged(m_rows[index].number, text(steps[index].number));
        ViewStyle::setTextIfChanged(m_rows[index].title, text(steps[index].title));
        ViewStyle::setTextIfChanged(m_rows[index].explanation, text(steps[index].explanation));
    }
    ViewStyle::setTextIfChanged(m_troubleshooting, text(troubleshooting));
    for (QLabel* secondary : {m_rows[0].explanation, m_rows[1].explanation, m_rows[2].explanation, m_troubleshooting})
        ViewStyle::useSecondaryColour(secondary);
    // The explanation gets what is left of the sheet: 530 - 2 * 32 - 29 - 16 = 421 pixels. The
    // troubleshooting paragraph spans the full column, 530 - 64 = 466.
    for (const StepRow& row : m_rows)
        fitWrappedHeight(row.explanation, sheetWidth - 2 * inset - numberEdge - rowSpacing);
    fitWrappedHeight(m_troubleshooting, sheetWidth - 2 * inset);
    setButtonText(m_contact, text("Contact support"));
    setButtonText(m_feedback, text("Send feedback"));
    // Without a valid address the link is hidden and, as no fallback is passed, nothing stands in
    // for it.
    showSupportAddress(m_model.buildSettings().supportEmail, m_supportLink, nullptr);
    setButtonText(m_done, text("Done"));
}

void HelpView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}
