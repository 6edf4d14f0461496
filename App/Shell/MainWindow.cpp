#include "Shell/MainWindow.h"

#include "About/HelpView.h"
#include "About/SupportView.h"
#include "Activity/ActivityView.h"
#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/LocalBadge.h"
#include "Components/Palette.h"
#include "Components/PublisherCredit.h"
#include "Components/QuilletMark.h"
#include "Components/ViewStyle.h"
#include "Feedback/FeedbackView.h"
#include "Model/AppModel.h"
#include "Model/UpdateController.h"
#include "Recipes/RecipesView.h"
#include "Search/DiscoveryView.h"
#include "Shell/CreditLink.h"
#include "Shell/DetailPane.h"
#include "Shell/SettingsView.h"
#include "Shell/Sidebar.h"
#include "Workspace/WorkspaceView.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using Quillet::FeedbackTopic;
using Quillet::WorkflowDefinition;

namespace {

constexpr int footerSymbolEdge = 14;

QString text(const AppModel& model, std::string_view english)
{
    return interfaceText(model.defaults(), english);
}

// Puts `widget` into `layout` with margins of its own (left, top, right, bottom).
void addPadded(QVBoxLayout* layout,
    QWidget* widget,
    int left,
    int top,
    int right,
    int bottom,
    Qt::Alignment alignment = Qt::Alignment())
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(left, top, right, bottom);
    // An empty alignment lets the widget fill the width, as the section rows do; the footer
    // buttons pass left alignment and keep their own width.
    box->addWidget(widget, 0, alignment);
    layout->addLayout(box);
}

// An http(s) address with a host; anything else is not linked.
std::optional<QUrl> websiteLink(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // A bare host name without a scheme parses as a relative path with an empty host, so it is
    // turned down here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    return url;
}

} // namespace

MainWindowScreens standardScreens()
{
    // The window reaches its screens through these makers only, so a caller can pass others to the
    // constructor.
    MainWindowScreens screens;
    screens.discovery = [](AppModel& model, QWidget* parent) -> QWidget* { return new DiscoveryView(model, parent); };
    screens.workspace = [](AppModel& model, const WorkflowDefinition& workflow, QWidget* parent) -> QWidget* {
        return new WorkspaceView(model, workflow, parent);
    };
    screens.activity = [](AppModel& model, QWidget* parent) -> QWidget* { return new ActivityView(model, parent); };
    screens.recipes = [](AppModel& model, QWidget* parent) -> QWidget* { return new RecipesView(model, parent); };
    screens.support = [](AppModel& model, std::function<void()> close, QWidget* parent) -> QWidget* {
        return new SupportView(model, std::move(close), parent);
    };
    screens.help = [](AppModel& model, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
        return new HelpView(model, std::move(dismiss), parent);
    };
    screens.settings = [](AppModel& model, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
        return new SettingsView(model, std::move(dismiss), parent);
    };
    screens.feedback
        = [](AppModel& model, FeedbackTopic topic, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
        return new FeedbackView(model, topic, std::move(dismiss), parent);
    };
    return screens;
}

// MainWindow

MainWindow::MainWindow(AppModel& model, QString websiteAddress, MainWindowScreens screens, QWidget* parent)
    : QMainWindow(parent), m_model(model), m_websiteAddress(std::move(websiteAddress)), m_screens(std::move(screens))
{
    setObjectName(QStringLiteral("main.window"));
    setWindowTitle(QStringLiteral("Quillet"));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("main.split"));
    // Dragging the handle stops at a column's minimum width instead of folding the column away.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(makeSidebar());

    auto* pane = new DetailPane(splitter);
    pane->setObjectName(QStringLiteral("detail"));
    m_detailPane = pane;
    m_detailLayout = new QVBoxLayout(pane);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    auto* toolbar = new QWidget(pane);
    toolbar->setObjectName(QStringLiteral("detail.toolbar"));
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(12, 8, 12, 8);
    toolbarLayout->addStretch();
    m_badge = new LocalBadge(interfaceTranslator(model.defaults()), toolbar);
    toolbarLayout->addWidget(m_badge);
    m_detailLayout->addWidget(toolbar);
    splitter->addWidget(pane);
    // Extra width goes to the detail pane, while the sidebar keeps its own when the window grows.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    // Both signals only schedule a sync and do not run one, so the values are read after the code
    // that raised the signal has returned to the event loop.
    connect(&model, &AppModel::willChange, this, &MainWindow::scheduleSync);
    connect(&model.defaults(), &UserDefaults::changed, this, &MainWindow::scheduleSync);
    // Tinting needs the central widget, the tagline and the footer buttons, so it waits until they
    // exist. The direct sync gives the window its texts and first screen without waiting for the
    // event loop.
    syncTint();
    sync();
}

// The base class deletes the children after this class's members are gone, so a handler that ran
// then would reach a destroyed sheet pointer.
MainWindow::~MainWindow()
{
    // Sheets are children; they go with the window and must not write back while it is being destroyed.
    for (auto* sheet : {&m_helpSheet, &m_settingsSheet, &m_feedbackSheet})
        if (*sheet)
            QObject::disconnect(sheet->data(), &QDialog::finished, nullptr, nullptr);
}

// Builds the column from top to bottom and keeps pointers to the widgets that later syncs change.
// The product name, tagline and footer buttons start without text; sync() fills them in, so a
// language change takes the same path as the first display.
QWidget* MainWindow::makeSidebar()
{
    auto* sidebar = new Sidebar(sidebarIdealWidth, this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    sidebar->setMaximumWidth(sidebarMaximumWidth);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 20, 18, 26);
    header->setSpacing(9);
    header->addWidget(new QuilletMark(46, sidebar));
    m_productName = new QLabel(sidebar);
    m_productName->setObjectName(QStringLiteral("sidebar.title"));
    // Plain text keeps markup characters in a translation from being read as rich text.
    m_productName->setTextFormat(Qt::PlainText);
    m_productName->setFont(ViewStyle::pixelFont(font(), 22, QFont::DemiBold));
    header->addWidget(m_productName);
    header->addStretch();
    layout->addLayout(header);

    m_eyebrow = new Eyebrow("Your workbench", interfaceTranslator(m_model.defaults()), sidebar);
    addPadded(layout, m_eyebrow, 22, 0, 22, 12);

    for (const auto section : allAppSections) {
        auto* row = new SidebarRow(section, sidebar);
        // A click changes the model only; the row's selected state follows at the next sync.
        connect(row, &QAbstractButton::clicked, this, [this, section] { m_model.navigate(section); });
        // The section's numeric value is its slot, and row() looks it up the same way. The array
        // has four slots, so the values must stay within 0 to 3.
        m_rows[static_cast<std::size_t>(section)] = row;
        addPadded(layout, row, 12, 0, 12, 3);
    }
    // The stretch takes the spare height and pushes the credit and footer to the bottom.
    layout->addStretch();

    auto* credit = new QVBoxLayout;
    credit->setContentsMargins(20, 20, 20, 20);
    credit->setSpacing(7);
    if (const auto link = websiteLink(m_websiteAddress))
        credit->addWidget(new CreditLink(*link, sidebar), 0, Qt::AlignLeft);
    else
        credit->addWidget(new PublisherCredit(sidebar), 0, Qt::AlignLeft);
    m_tagline = new QLabel(sidebar);
    m_tagline->setObjectName(QStringLiteral("sidebar.tagline"));
    m_tagline->setTextFormat(Qt::PlainText);
    m_tagline->setFont(ViewStyle::pixelFont(font(), 11));
    m_tagline->setWordWrap(true);
    credit->addWidget(m_tagline);
    layout->addLayout(credit);

    auto* divider = new QFrame(sidebar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    addPadded(layout, divider, 20, 0, 20, 0);

    const auto footerButton = [sidebar, this] {
        auto* button = new QToolButton(sidebar);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(ViewStyle::pixelFont(font(), 12));
        button->setIconSize(QSize(footerSymbolEdge, footerSymbolEdge));
        return button;
    };
    m_helpButton = footerButton();
    m_helpButton->setObjectName(QStringLiteral("help.open"));
    connect(m_helpButton, &QToolButton::clicked, this, [this] { m_model.setShowHelp(true); });
    addPadded(layout, m_helpButton, 22, 20, 22, 0, Qt::AlignLeft);
    m_settingsButton = footerButton();
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { m_model.setShowSettings(true); });
    addPadded(layout, m_settingsButton, 22, 16, 22, 24, Qt::AlignLeft);
    return sidebar;
}

SidebarRow* MainWindow::row(AppSection section) const
{
    return m_rows[static_cast<std::size_t>(section)];
}

void MainWindow::scheduleSync()
{
    // Coalesced: one action assigns several properties, and the pane must not build the screens in between.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    // A zero timer fires once control is back in the event loop. With the window as its context,
    // the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, &MainWindow::sync);
}

void MainWindow::sync()
{
    // Cleared first, so that a change made during this sync schedules another one instead of being
    // lost.
    m_syncScheduled = false;
    m_productName->setText(text(m_model, "Quillet"));
    m_eyebrow->refresh();
    for (auto* row : m_rows)
        row->setState(text(m_model, rawValue(row->section())), row->section() == m_model.section(),
            row->section() == AppSection::activity && m_model.hasActiveJobs());
    m_tagline->setText(text(m_model, "Your files. Your computer."));
    // A button reads a single "&" as a mnemonic marker, so its text goes through literalText(),
    // while the accessible name takes the text as it is.
    m_helpButton->setText(ViewStyle::literalText(text(m_model, "Help & feedback")));
    m_helpButton->setAccessibleName(text(m_model, "Help & feedback"));
    m_settingsButton->setText(ViewStyle::literalText(text(m_model, "Settings")));
    m_settingsButton->setAccessibleName(text(m_model, "Settings"));
    m_badge->refresh();
    if (auto* busy = row(AppSection::activity)->busyIndicator())
        busy->setAccessibleName(text(m_model, "In progress"));
    syncDetail();
    syncSheets();
}

// The order settles cases where several rules hold. A selected task outranks the recipes section
// but not activity: recipes with a task gives the workspace, while activity with the same task
// gives activity. Whatever matches no rule falls through to discovery.
MainWindow::Detail MainWindow::detailFor(const AppModel& model)
{
    if (model.showSupport())
        return Detail::support;
    if (model.section() == AppSection::activity)
        return Detail::activity;
    if (model.workflow())
        return Detail::workspace;
    if (model.section() == AppSection::recipes)
        return Detail::recipes;
    return Detail::discovery;
}

void MainWindow::syncDetail()
{
    const Detail wanted = detailFor(m_model);
    // The task counts only for the workspace, so a different selection behind another screen
    // rebuilds nothing.
    const std::optional<Quillet::WorkflowID> task
        = wanted == Detail::workspace ? std::optional(m_model.workflow()->id) : std::nullopt;
    // The same kind of screen with the same task is kept, along with whatever the user has entered
    // in it. Going from one task to another differs in the task and rebuilds the workspace; going
    // from Home to Explore differs in neither.
    if (m_screen && wanted == m_detail && task == m_screenTask)
        return;

    if (m_screenFrame) {
        // Later: the old screen may be the one whose button led here.
        m_detailLayout->removeWidget(m_screenFrame);
        // Hidden at once, because the deletion waits for the event loop and leaving the layout
        // does not make a widget disappear.
        m_screenFrame->hide();
        m_screenFrame->deleteLater();
    }
    m_detail = wanted;
    m_screenTask = task;
    switch (wanted) {
    case Detail::support: {
        auto* scroll = new QScrollArea(m_detailPane);
        scroll->setObjectName(QStringLiteral("support.scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        // The close callback only clears the model's flag; the sync that follows picks the screen
        // to return to.
        m_screen = m_screens.support(
            m_model, [&model = m_model] { model.setShowSupport(false); }, scroll);
        m_screen->setAutoFillBackground(false);
        // The scroll area takes ownership, so deleting the frame later deletes the screen inside
        // it too.
        scroll->setWidget(m_screen);
        m_screenFrame = scroll;
        break;
    }
    case Detail::activity:
        m_screen = m_screens.activity(m_model, m_detailPane);
        m_screenFrame = m_screen;
        break;
    case Detail::workspace:
        // Dereferencing is valid here because detailFor() answers workspace only when the model
        // has a workflow.
        m_screen = m_screens.workspace(m_model, *m_model.workflow(), m_detailPane);
        m_screenFrame = m_screen;
        break;
    case Detail::recipes:
        m_screen = m_screens.recipes(m_model, m_detailPane);
        m_screenFrame = m_screen;
        break;
    case Detail::discovery:
        m_screen = m_screens.discovery(m_model, m_detailPane);
        m_screenFrame = m_screen;
        break;
    }
    m_screenFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch gives the screen all the height that the toolbar leaves.
    m_detailLayout->addWidget(m_screenFrame, 1);
    m_screenFrame->show();
}

void MainWindow::syncSheets()
{
    // Each sheet follows one model property: present() opens or discards the dialog to match it,
    // and the last argument resets the property when the user dismisses the sheet.
    present(
        m_helpSheet, m_model.showHelp(),
        [this](std::function<void()> dismiss, QWidget* parent) {
            return m_screens.help(m_model, std::move(dismiss), parent);
        },
        [&model = m_model] { model.setShowHelp(false); });
    present(
        m_settingsSheet, m_model.showSettings(),
        [this](std::function<void()> dismiss, QWidget* parent) {
            return m_screens.settings(m_model, std::move(dismiss), parent);
        },
        [&model = m_model] { model.setShowSettings(false); });

    // One sheet per topic: another topic replaces the open sheet.
    const auto topic = m_model.feedbackTopic();
    // Emptying the slot makes present() build a sheet for the new topic; otherwise it would find a
    // dialog open and keep the old one. If the topic is gone altogether, present() finds the slot
    // empty and has nothing left to do.
    if (m_feedbackSheet && m_feedbackSheetTopic != topic)
        discard(m_feedbackSheet);
    // Stored after the test above, which needs the topic that the open sheet was made for.
    m_feedbackSheetTopic = topic;
    present(
        m_feedbackSheet, topic.has_value(),
        [this, topic](std::function<void()> dismiss, QWidget* parent) {
            // The content is made only when the sheet is to be shown, so the topic has a value
            // here.
            return m_screens.feedback(m_model, *topic, std::move(dismiss), parent);
        },
        [&model = m_model] { model.setFeedbackTopic(std::nullopt); });
}

// Brings one sheet in line with `shown`; repeating a call with the same value changes nothing.
// `makeContent` runs only when a dialog is created, and `dismissed` only when the dialog finishes
// by itself, not when discard() removes it. `sheet` must be a member of the window, because the
// finished handler keeps its address.
void MainWindow::present(QPointer<QDialog>& sheet,
    bool shown,
    const std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>& makeContent,
    std::function<void()> dismissed)
{
    if (!shown) {
        discard(sheet);
        return;
    }
    if (sheet)
        return;
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Quillet"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the dialog to its content's size hint, so it follows the content as that changes and
    // the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // A guarded pointer, because the content may keep the callback and call it after the dialog is
    // gone; it then does nothing. Rejecting ends in the finished signal, so a dismissal from the
    // content takes the same path as the Escape key.
    QPointer<QDialog> handle(dialog);
    layout->addWidget(makeContent(
        [handle] {
            if (handle)
                handle->reject();
        },
        dialog));
    QPointer<QDialog>* slot = &sheet;
    connect(dialog, &QDialog::finished, this, [slot, dialog, dismissed = std::move(dismissed)] {
        // Cleared only while it still holds this dialog, since another may have taken the slot.
        // This comes before `dismissed`, so whatever that sets off no longer sees an open sheet.
        if (*slot == dialog)
            slot->clear();
        // Deferred, because the dialog is still emitting the signal being handled.
        dialog->deleteLater();
        dismissed();
    });
    sheet = dialog;
    // Returns at once, so model changes go on being synced while the sheet is up.
    dialog->open();
}

void MainWindow::discard(QPointer<QDialog>& sheet)
{
    if (!sheet)
        return;
    // Copied out first, because the steps below still need the dialog once the slot is empty.
    QDialog* dialog = sheet;
    sheet.clear();
    // Closed because the model no longer asks for it: nothing to write back.
    QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
    // Hiding gives the window back to the user at once. The deletion is deferred, since the call
    // that led here may have started in the dialog's own content.
    dialog->hide();
    dialog->deleteLater();
}

QColor MainWindow::detailBackground(const QPalette& palette)
{
    // Taken from the active colour group, so the pane does not change when the window loses focus.
    if (Palette::appearanceOf(palette) == Palette::Appearance::dark)
        return palette.color(QPalette::Active, QPalette::Window);
    return QColor::fromRgbF(0.982f, 0.975f, 0.961f);
}

void MainWindow::syncTint()
{
    const QPalette current = palette();
    // The cast holds because the constructor stores a DetailPane in this plain widget pointer.
    static_cast<DetailPane*>(m_detailPane)->setBackground(detailBackground(current));

    // The accent tints every control of the window's content; the other roles still follow the application.
    QPalette tinted;
    const QColor accent = Palette::accent().resolved(current);
    tinted.setColor(QPalette::Highlight, accent);
    tinted.setColor(QPalette::Link, accent);
    // Set on the central widget and not on the window, whose own palette is read above and whose
    // palette change would call this method again.
    centralWidget()->setPalette(tinted);

    QPalette secondary;
    secondary.setColor(QPalette::WindowText, Palette::secondaryForeground(current));
    m_tagline->setPalette(secondary);

    const QColor foreground = current.color(QPalette::WindowText);
    // The icons are pixmaps in a fixed colour, so they do not follow the palette by themselves and
    // are made again here.
    m_helpButton->setIcon(ViewStyle::symbolPixmap(
        "questionmark.circle", foreground, footerSymbolEdge, devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
    m_settingsButton->setIcon(ViewStyle::symbolPixmap(
        "gearshape", foreground, footerSymbolEdge, devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    const auto type = event->type();
    // A palette event can arrive before the constructor has set the central widget, and the
    // widgets to tint are certain to exist only after that.
    if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange) && centralWidget())
        syncTint();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // An ignored close event keeps the window open. With no guard set, or after its consent, the
    // base class handles the event.
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
