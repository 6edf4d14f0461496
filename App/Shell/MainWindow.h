#pragma once

#include "Model/AppSection.h"
#include "Shell/SidebarRow.h"

#include "Catalog/Catalog.h"
#include "Support/FeedbackTopic.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <string>

class AppModel;
class Eyebrow;
class LocalBadge;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

// How the window makes each screen it shows. Every maker returns a new widget with `parent` as its parent;
// the screen reads and acts on the model by itself and keeps itself in sync with it.
struct MainWindowScreens
{
    using Screen = std::function<QWidget*(AppModel& model, QWidget* parent)>;
    // `close` hides the screen again (the about-and-support pane) or dismisses its sheet.
    using ClosableScreen = std::function<QWidget*(AppModel& model, std::function<void()> close, QWidget* parent)>;

    // Home and Explore: the screen tells the two sections apart itself.
    Screen discovery;
    // Made again whenever another task is selected: its task is fixed for its life.
    std::function<QWidget*(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent)> workspace;
    Screen activity;
    Screen recipes;
    ClosableScreen support;
    // Sheet contents.
    ClosableScreen help;
    ClosableScreen settings;
    std::function<
        QWidget*(AppModel& model, Quillet::FeedbackTopic initialTopic, std::function<void()> dismiss, QWidget* parent)>
        feedback;
};

// The screens of this build.
MainWindowScreens standardScreens();

// The main window: a sidebar with the product header, the four sections, the maker's credit, help and settings;
// a detail pane that shows exactly one screen chosen from the model; the "on this computer" badge above it; and
// the help, settings and feedback sheets, each open while its model property asks for it and written back when
// the user dismisses it. Keeps no state of its own beyond the screens it made. Interface thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // What the detail pane shows; the first rule that holds, in this order.
    enum class Detail { support, activity, workspace, recipes, discovery };

    static constexpr int sidebarMinimumWidth = 205;
    static constexpr int sidebarIdealWidth = 220;
    static constexpr int sidebarMaximumWidth = 250;

    // `websiteAddress`: the maker's site, the credit's link; without an http(s) address the credit is no link.
    MainWindow(AppModel& model,
        QString websiteAddress,
        MainWindowScreens screens = standardScreens(),
        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reads the model and brings every part of the window in line with it; twice changes nothing.
    void sync();

    static Detail detailFor(const AppModel& model);
    Detail detail() const noexcept { return m_detail; }
    // The screen its maker returned (the support pane without its scroll area).
    QWidget* detailScreen() const noexcept { return m_screen; }

    // The open sheets; none while closed.
    QDialog* helpSheet() const noexcept { return m_helpSheet; }
    QDialog* settingsSheet() const noexcept { return m_settingsSheet; }
    QDialog* feedbackSheet() const noexcept { return m_feedbackSheet; }

    SidebarRow* row(AppSection section) const;

    // Behind the detail screen: the palette's window colour when it is dark, otherwise a warm off-white.
    static QColor detailBackground(const QPalette& palette);

    // Asked before the window closes; closing goes ahead only when it answers true. None: always.
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeSidebar();
    void scheduleSync();
    void syncDetail();
    void syncSheets();
    void syncTint();
    void present(QPointer<QDialog>& sheet,
        bool shown,
        const std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>& makeContent,
        std::function<void()> dismissed);
    static void discard(QPointer<QDialog>& sheet);

    AppModel& m_model;
    QString m_websiteAddress;
    MainWindowScreens m_screens;
    std::function<bool()> m_closeGuard;
    bool m_syncScheduled = false;

    QLabel* m_productName = nullptr;
    Eyebrow* m_eyebrow = nullptr;
    std::array<SidebarRow*, 4> m_rows{};
    QLabel* m_tagline = nullptr;
    QToolButton* m_helpButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    LocalBadge* m_badge = nullptr;

    QWidget* m_detailPane = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    // What the pane holds: the screen, inside a scroll area for the support pane.
    QWidget* m_screenFrame = nullptr;
    QWidget* m_screen = nullptr;
    Detail m_detail = Detail::discovery;
    std::optional<Quillet::WorkflowID> m_screenTask;

    QPointer<QDialog> m_helpSheet;
    QPointer<QDialog> m_settingsSheet;
    QPointer<QDialog> m_feedbackSheet;
    std::optional<Quillet::FeedbackTopic> m_feedbackSheetTopic;
};
