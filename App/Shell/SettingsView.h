#pragma once

#include <QWidget>

#include <functional>
#include <string_view>

class AppModel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The settings sheet's content: interface language, appearance and on-device suggestions, stored in the user
// defaults the moment they change; how history is kept, with the action that clears it; and the way to the
// about-and-support pane. Holds nothing but its widgets: every sync reads the defaults and the model again.
// Interface thread only.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 540;

    // `dismiss` closes the sheet the view is shown in.
    SettingsView(AppModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);

    void sync();

    // Fixed width; tall enough for every wrapped note at that width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void chooseLanguage();
    void chooseAppearance();
    void switchSuggestions(bool enabled);

    AppModel& m_model;
    std::function<void()> m_dismiss;

    QLabel* m_title;
    QLabel* m_languageLabel;
    QComboBox* m_language;
    QLabel* m_appearanceLabel;
    QComboBox* m_appearance;
    QGroupBox* m_localGroup;
    QLabel* m_lockSymbol;
    QLabel* m_localHeading;
    QLabel* m_privacyNote;
    QCheckBox* m_suggestions;
    QLabel* m_status;
    QGroupBox* m_activityGroup;
    QLabel* m_historyNote;
    QPushButton* m_clear;
    QLabel* m_exportsNote;
    QPushButton* m_about;
    QPushButton* m_done;
};
