#include "Setup/SetupWindow.h"

#include "Components/CorvelsLabsLogo.h"
#include "Components/Palette.h"
#include "Components/SupportLink.h"
#include "Components/SymbolGlyph.h"
#include "Components/ViewStyle.h"
#include "Setup/SetupController.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// The tint of the whole window.
const QColor tint = QColor::fromRgbF(0.64F, 0.30F, 0.17F);

// Draws the mark in the window's tint at a fixed size of 54 by 54. It adds no signals or slots, so
// it needs no Q_OBJECT macro and can live in this source file.
class Logo : public QWidget
{
public:
    explicit Logo(QWidget* parent) : QWidget(parent) { setFixedSize(54, 54); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A painter on the stack ends when the function returns, which Qt requires before the
        // paint event is over.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        CorvelsLabsLogo::paint(painter, rect(), tint);
    }
};

// Plain text keeps Qt from reading a translated sentence or a failure message as markup when it
// contains characters such as "<". With word wrap on, the label's height depends on its width, so
// the constructor later gives these labels a fixed width.
QLabel* wrappedLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& name, QWidget* parent)
{
    auto* target = new QPushButton(parent);
    target->setObjectName(name);
    // Inside a QDialog push buttons are auto-default unless told otherwise, and a focused one
    // would then take the Return key. Turning this off leaves the choice of the Return button to
    // the setDefault calls in sync.
    target->setAutoDefault(false);
    return target;
}

QPushButton* linkButton(const QString& name, QWidget* parent)
{
    auto* link = button(name, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    // Changes a copy of the palette and sets it back, so the link colour stays on this button and
    // the other colour roles are kept.
    QPalette palette = link->palette();
    palette.setColor(QPalette::ButtonText, tint);
    link->setPalette(palette);
    return link;
}

// "mailto:" the support address with the installation subject; nothing without a usable address.
std::optional<QUrl> installationMailLink(const QString& address)
{
    auto link = supportMailLink(address);
    // The subject is already percent-encoded ("%20" for the space), and strict mode takes it as
    // written. An empty result from supportMailLink is passed on unchanged; sync uses that to hide
    // the help button.
    if (link)
        link->setQuery(QStringLiteral("subject=Quillet%20installation"), QUrl::StrictMode);
    return link;
}

// The secondary text colour for `widget`'s own text.
void showSecondary(QWidget* widget)
{
    QPalette secondary = widget->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondaryForeground(widget->palette()));
    widget->setPalette(secondary);
}

} // namespace

SetupWindow::SetupWindow(SetupController& controller, QWidget* parent) : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("setup.window"));
    setWindowTitle(QStringLiteral("Quillet Setup"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, tint);
    palette.setColor(QPalette::Link, tint);
    setPalette(palette);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(20);
    // The window's size follows its content; the width is fixed.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    stack->addLayout(makeHeader());
    stack->addWidget(makeCompleteBlock());
    stack->addWidget(makeUninstallBlock());
    stack->addWidget(makeInstallBlock());
    m_notice = wrappedLabel(QStringLiteral("setup.notice"), this);
    QPalette red = m_notice->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x00, 0x15));
    m_notice->setPalette(red);
    stack->addWidget(m_notice);

    stack->addLayout(makeButtons());

    for (QLabel* label :
        {m_completeLabel, m_completeNote, m_uninstallText, m_dataNote, m_introduction, m_installText, m_notice})
        label->setFixedWidth(520);
    connect(&m_controller, &SetupController::changed, this, &SetupWindow::sync);
    sync();
}

// The logo beside the title and the maker's name.
QHBoxLayout* SetupWindow::makeHeader()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new Logo(this), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("setup.title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ViewStyle::serifFont(font(), 28, QFont::Medium));
    names->addWidget(m_title);
    // The maker's name is a name: shown as it is in every language.
    auto* maker = new QLabel(QStringLiteral("Corvel\u2019s Labs"), this);
    maker->setTextFormat(Qt::PlainText);
    showSecondary(maker);
    names->addWidget(maker);
    header->addLayout(names, 1);
    return header;
}

// Shown when the installation or the removal is done.
QWidget* SetupWindow::makeCompleteBlock()
{
    m_completeBlock = new QWidget(this);
    auto* complete = new QVBoxLayout(m_completeBlock);
    complete->setContentsMargins(0, 0, 0, 0);
    auto* completeRow = new QHBoxLayout;
    completeRow->addWidget(new SymbolGlyph("checkmark.circle.fill", 18, SymbolGlyph::Tint::green, m_completeBlock));
    m_completeLabel = wrappedLabel(QStringLiteral("setup.complete"), m_completeBlock);
    QFont headline = m_completeLabel->font();
    headline.setBold(true);
    m_completeLabel->setFont(headline);
    QPalette green = m_completeLabel->palette();
    green.setColor(QPalette::WindowText, Palette::green().resolved(green));
    m_completeLabel->setPalette(green);
    completeRow->addWidget(m_completeLabel, 1);
    complete->addLayout(completeRow);
    m_completeNote = wrappedLabel(QStringLiteral("setup.completeNote"), m_completeBlock);
    complete->addWidget(m_completeNote);
    return m_completeBlock;
}

// What removal does, and the choice to remove the local data too.
QWidget* SetupWindow::makeUninstallBlock()
{
    m_uninstallBlock = new QWidget(this);
    auto* uninstall = new QVBoxLayout(m_uninstallBlock);
    uninstall->setContentsMargins(0, 0, 0, 0);
    m_uninstallText = wrappedLabel(QStringLiteral("setup.uninstallText"), m_uninstallBlock);
    uninstall->addWidget(m_uninstallText);
    m_removeData = new QCheckBox(m_uninstallBlock);
    m_removeData->setObjectName(QStringLiteral("setup.removeData"));
    connect(m_removeData, &QCheckBox::toggled, this, [this](bool on) { m_controller.setRemoveData(on); });
    uninstall->addWidget(m_removeData);
    m_dataNote = wrappedLabel(QStringLiteral("setup.dataNote"), m_uninstallBlock);
    showSecondary(m_dataNote);
    QFont callout = m_dataNote->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_dataNote->setFont(callout);
    uninstall->addWidget(m_dataNote);
    return m_uninstallBlock;
}

// The introduction and the install location.
QWidget* SetupWindow::makeInstallBlock()
{
    m_installBlock = new QWidget(this);
    auto* install = new QVBoxLayout(m_installBlock);
    install->setContentsMargins(0, 0, 0, 0);
    install->setSpacing(10);
    m_introduction = wrappedLabel(QStringLiteral("setup.introduction"), m_installBlock);
    QFont title3 = m_introduction->font();
    title3.setPointSizeF(title3.pointSizeF() * 1.4);
    m_introduction->setFont(title3);
    install->addWidget(m_introduction);
    m_installText = wrappedLabel(QStringLiteral("setup.installText"), m_installBlock);
    install->addWidget(m_installText);
    m_locationBox = new QGroupBox(m_installBlock);
    m_locationBox->setObjectName(QStringLiteral("setup.locationBox"));
    auto* row = new QHBoxLayout(m_locationBox);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(new SymbolGlyph("folder", 16, SymbolGlyph::Tint::secondary, m_locationBox));
    m_location = new QLabel(m_locationBox);
    m_location->setObjectName(QStringLiteral("setup.location"));
    m_location->setTextFormat(Qt::PlainText);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(m_location, 1);
    m_change = button(QStringLiteral("setup.change"), m_locationBox);
    connect(m_change, &QPushButton::clicked, this, [this] { m_controller.chooseLocation(); });
    row->addWidget(m_change);
    install->addWidget(m_locationBox);
    m_personal = linkButton(QStringLiteral("setup.personal"), m_installBlock);
    connect(m_personal, &QPushButton::clicked, this, [this] { m_controller.usePersonalApplications(); });
    install->addWidget(m_personal, 0, Qt::AlignLeft);
    return m_installBlock;
}

// Help on the left; progress and the actions on the right.
QHBoxLayout* SetupWindow::makeButtons()
{
    auto* buttons = new QHBoxLayout;
    m_help = linkButton(QStringLiteral("setup.help"), this);
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (const auto link = installationMailLink(m_controller.supportEmail()))
            QDesktopServices::openUrl(*link);
    });
    buttons->addWidget(m_help);
    buttons->addStretch(1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("setup.progress"));
    // No measurable amount: the indicator moves while the work runs off the interface thread.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(80);
    buttons->addWidget(m_progress);
    m_done = button(QStringLiteral("setup.done"), this);
    connect(m_done, &QPushButton::clicked, this, [this] { m_controller.finish(); });
    buttons->addWidget(m_done);
    m_cancel = button(QStringLiteral("setup.cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_controller.finish(); });
    buttons->addWidget(m_cancel);
    m_perform = button(QStringLiteral("setup.perform"), this);
    // The prominent button: filled with the window's tint.
    QPalette prominent = m_perform->palette();
    prominent.setColor(QPalette::Button, tint);
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_perform->setPalette(prominent);
    connect(m_perform, &QPushButton::clicked, this, [this] { m_controller.perform(); });
    buttons->addWidget(m_perform);
    return buttons;
}

// QString::fromStdString reads UTF-8, so translations must be UTF-8, as must the English texts
// with characters such as "…".
QString SetupWindow::text(const char* english) const
{
    return QString::fromStdString(m_controller.translator()(english));
}

// Sets everything from scratch on each call instead of tracking what changed, so it can run any
// number of times and in any state. A new widget that depends on the state belongs here, not in a
// click handler.
void SetupWindow::sync()
{
    const bool uninstall = m_controller.uninstall();
    const bool complete = m_controller.complete();
    const bool busy = m_controller.busy();
    // The version is a number and the product's name a name: the install title is not translated.
    m_title->setText(uninstall ? text("Uninstall Quillet") : QStringLiteral("Quillet ") + m_controller.version());

    // One of the three blocks shows at a time: this one once complete, otherwise the uninstall or
    // the install block according to the mode. The conditions must stay exclusive.
    m_completeBlock->setVisible(complete);
    m_completeLabel->setText(uninstall ? text("Quillet has been moved to Trash.") : text("Quillet is installed."));
    m_completeNote->setText(uninstall ? text("Your original files and exported results are unchanged.")
                                      : text("Your files stay on this computer."));

    m_uninstallBlock->setVisible(uninstall && !complete);
    m_uninstallText->setText(text("Quillet will close and move to Trash. Your original files and exported results "
                                  "will stay where you saved them."));
    m_removeData->setText(ViewStyle::literalText(text("Also remove settings, history and saved recipes")));
    m_removeData->setChecked(m_controller.removeData());
    m_dataNote->setText(text("Removed local data is moved to Trash."));

    m_installBlock->setVisible(!uninstall && !complete);
    m_introduction->setText(text("Your local toolkit for PDFs, images, files and more."));
    m_installText->setText(text("Choose Install & Open. We\u2019ll put Quillet in Applications and open it for you."));
    m_locationBox->setTitle(text("Install location"));
    m_location->setText(m_controller.displayedLocation());
    setButtonText(m_change, text("Change…"));
    setButtonText(m_personal, text("Install just for my account"));

    m_notice->setText(m_controller.notice());
    // An empty notice is hidden, so that it leaves no blank row above the buttons.
    m_notice->setVisible(!m_controller.notice().isEmpty());

    setButtonText(m_help, text("Get help"));
    m_help->setVisible(installationMailLink(m_controller.supportEmail()).has_value());
    m_progress->setVisible(busy);
    m_done->setVisible(complete);
    setButtonText(m_done, text("Done"));
    m_cancel->setVisible(!complete);
    setButtonText(m_cancel, text("Cancel"));
    m_perform->setVisible(!complete);
    // Qt reads a single "&" in a button's text as a shortcut mark, so "Install & Open" must not
    // reach the button's own setText unescaped.
    setButtonText(m_perform, uninstall ? text("Uninstall Quillet") : text("Install & Open"));
    // Return follows the visible main button. Both calls are needed, since the default has to
    // leave "Done" or the action button when the other takes over.
    m_done->setDefault(complete);
    m_perform->setDefault(!complete);

    // "Cancel" is in this list as well: a running action cannot be stopped from the window, which
    // matches the check in reject.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_removeData, m_change, m_personal, m_help, m_done, m_cancel, m_perform, m_location})
        control->setEnabled(!busy);
}

// QDialog sends both Escape and the close button here. The base version is deliberately not
// called, because it would hide the dialog without telling the controller. While busy nothing
// happens, the dialog stays visible, and Qt then ignores the close request.
void SetupWindow::reject()
{
    if (!m_controller.busy())
        m_controller.finish();
}
