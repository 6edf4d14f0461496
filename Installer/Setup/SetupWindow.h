#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class SetupController;

// The setup program's one window: the header, the state block of the controller's mode and state, the
// failure notice and the button row. It only reads the controller and calls its operations; every text is
// translated by the controller's translator when it is shown. While an action runs every control is
// disabled and the busy indicator moves. Return presses the main button (or "Done"), Escape "Cancel".
class SetupWindow : public QDialog
{
    Q_OBJECT

public:
    explicit SetupWindow(SetupController& controller, QWidget* parent = nullptr);

    // Shows the controller's state; called on every change.
    void sync();

protected:
    // Escape and the window's close button quit like "Cancel" and "Done", but not while an action runs.
    void reject() override;

private:
    QHBoxLayout* makeHeader();
    QWidget* makeCompleteBlock();
    QWidget* makeUninstallBlock();
    QWidget* makeInstallBlock();
    QHBoxLayout* makeButtons();
    QString text(const char* english) const;

    SetupController& m_controller;
    QLabel* m_title = nullptr;
    QWidget* m_completeBlock = nullptr;
    QLabel* m_completeLabel = nullptr;
    QLabel* m_completeNote = nullptr;
    QWidget* m_uninstallBlock = nullptr;
    QLabel* m_uninstallText = nullptr;
    QCheckBox* m_removeData = nullptr;
    QLabel* m_dataNote = nullptr;
    QWidget* m_installBlock = nullptr;
    QLabel* m_introduction = nullptr;
    QLabel* m_installText = nullptr;
    QGroupBox* m_locationBox = nullptr;
    QLabel* m_location = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_personal = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_help = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_perform = nullptr;
};
