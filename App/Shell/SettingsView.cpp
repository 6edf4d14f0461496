#include "Shell/SettingsView.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace {

// One entry of a picker. The title is English and gets translated for display; the value is what
// is stored, so a stored choice does not depend on the interface language.
struct Choice
{
    std::string_view title;
    const char* value;
};

// The order is the order in the box, and "system" has to stay first because retitle falls back to
// index 0.
constexpr std::array<Choice, 3> languages{{
    {"System language", "system"},
    {"English", "en"},
    {"Español", "es"},
}};

constexpr std::array<Choice, 3> appearances{{
    {"Follow system", "system"},
    {"Light", "light"},
    {"Dark", "dark"},
}};

constexpr std::string_view privacyNote
    = "File processing and search run on this computer. Update checks happen only when you ask for them. There "
      "are no analytics and no cloud file processing. Help and feedback send only what you choose to share.";
constexpr std::string_view historyNote
    = "Up to 100 jobs are saved locally with settings, per-file status and permission bookmarks for selected "
      "inputs and destinations. Passwords and search text are never saved. Saved recipes retain their settings. "
      "Clearing history removes job bookmarks, but keeps recipes and exports.";

constexpr int lockSymbolEdge = 16;

QLabel* captionLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ViewStyle::pixelFont(label->font(), 10));
    return label;
}

QVBoxLayout* groupLayout(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    return layout;
}

// Adds the items with a value but no text; retitle supplies the texts by index, so both must be
// given the same array.
void fill(QComboBox* box, const std::array<Choice, 3>& choices)
{
    for (const auto& choice : choices)
        box->addItem(QString(), QString::fromLatin1(choice.value));
}

void retitle(QComboBox* box, const std::array<Choice, 3>& choices, const UserDefaults& defaults, const QString& value)
{
    for (int index = 0; index < static_cast<int>(choices.size()); ++index)
        box->setItemText(index, interfaceText(defaults, choices[static_cast<std::size_t>(index)].title));
    // findData returns -1 for a value that is not in the list. "es" selects index 2 of the
    // languages, while an unlisted "fr" gives -1 and so index 0. This can emit
    // currentIndexChanged, so callers block the box's signals.
    box->setCurrentIndex(std::max(0, box->findData(value)));
}

} // namespace

// The two groups are parents of the widgets inside them and must be initialised first. Members
// initialise in the order the class declares them, not the order written here, so moving a
// declaration could pass an uninitialised parent.
SettingsView::SettingsView(AppModel& model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dismiss(std::move(dismiss))
    , m_title(new QLabel(this))
    , m_languageLabel(new QLabel(this))
    , m_language(new QComboBox(this))
    , m_appearanceLabel(new QLabel(this))
    , m_appearance(new QComboBox(this))
    , m_localGroup(new QGroupBox(this))
    , m_lockSymbol(new QLabel(m_localGroup))
    , m_localHeading(new QLabel(m_localGroup))
    , m_privacyNote(captionLabel(m_localGroup))
    , m_suggestions(new QCheckBox(m_localGroup))
    , m_status(captionLabel(m_localGroup))
    , m_activityGroup(new QGroupBox(this))
    , m_historyNote(captionLabel(m_activityGroup))
    , m_clear(new QPushButton(m_activityGroup))
    , m_exportsNote(captionLabel(m_activityGroup))
    , m_about(new QPushButton(this))
    , m_done(new QPushButton(this))
{
    setObjectName(QStringLiteral("settings"));
    setFixedWidth(sheetWidth);

    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ViewStyle::serif(ViewStyle::pixelFont(font(), 27, QFont::Medium)));

    // Lets each box follow the width of its items, which changes as they are translated.
    for (auto* picker : {m_language, m_appearance})
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_language->setObjectName(QStringLiteral("settings.language"));
    fill(m_language, languages);
    m_languageLabel->setBuddy(m_language);
    m_appearance->setObjectName(QStringLiteral("settings.appearance"));
    fill(m_appearance, appearances);
    m_appearanceLabel->setBuddy(m_appearance);
    m_suggestions->setObjectName(QStringLiteral("settings.models"));
    m_clear->setObjectName(QStringLiteral("settings.clearActivity"));
    m_about->setObjectName(QStringLiteral("settings.about"));
    m_done->setObjectName(QStringLiteral("settings.done"));
    for (auto* label : {m_languageLabel, m_appearanceLabel, m_localHeading})
        label->setTextFormat(Qt::PlainText);
    // Return means Done wherever the focus is.
    for (auto* button : {m_clear, m_about})
        button->setAutoDefault(false);
    m_done->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);
    layout->addWidget(m_title);
    for (const auto& [label, box] :
        {std::pair{m_languageLabel, m_language}, std::pair{m_appearanceLabel, m_appearance}}) {
        auto* picker = new QHBoxLayout;
        picker->addWidget(label);
        picker->addWidget(box);
        picker->addStretch();
        layout->addLayout(picker);
    }

    auto* local = groupLayout(m_localGroup);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(m_lockSymbol);
    heading->addWidget(m_localHeading);
    heading->addStretch();
    local->addLayout(heading);
    local->addWidget(m_privacyNote);
    local->addWidget(m_suggestions);
    local->addWidget(m_status);
    layout->addWidget(m_localGroup);

    auto* activity = groupLayout(m_activityGroup);
    activity->addWidget(m_historyNote);
    activity->addWidget(m_clear, 0, Qt::AlignLeft);
    activity->addWidget(m_exportsNote);
    layout->addWidget(m_activityGroup);

    auto* about = new QHBoxLayout;
    about->addWidget(m_about);
    about->addStretch();
    layout->addLayout(about);
    auto* done = new QHBoxLayout;
    done->addStretch();
    done->addWidget(m_done);
    layout->addLayout(done);

    // Connected only after the boxes are filled: adding the first item moves the current index
    // from -1 to 0, which would otherwise store "system" over the user's choice.
    connect(m_language, &QComboBox::currentIndexChanged, this, &SettingsView::chooseLanguage);
    connect(m_appearance, &QComboBox::currentIndexChanged, this, &SettingsView::chooseAppearance);
    connect(m_suggestions, &QCheckBox::toggled, this, &SettingsView::switchSuggestions);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.clearActivity(); });
    connect(m_about, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
        // Comes after the dismissal, so the sheet is told to close before support is requested.
        // The dismiss callback must not delete this view at once, as m_model is still read here.
        m_model.setShowSupport(true);
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(&model.defaults(), &UserDefaults::changed, this, &SettingsView::sync);
    connect(&model, &AppModel::jobsChanged, this, &SettingsView::sync);
    // Gives the widgets their first texts and values; until this call the labels and picker items
    // are empty.
    sync();
}

QSize SettingsView::sizeHint() const
{
    // The notes wrap, so the height depends on the width and is computed for the fixed sheet
    // width. The minimum is the same size, which keeps a layout from squeezing the notes until
    // lines are cut off.
    return {sheetWidth, layout()->totalHeightForWidth(sheetWidth)};
}

QSize SettingsView::minimumSizeHint() const
{
    return sizeHint();
}

// Rewrites everything from the defaults and the model instead of tracking what changed, so it can
// be called at any time and repeatedly.
void SettingsView::sync()
{
    const UserDefaults& defaults = m_model.defaults();
    const auto text = [&defaults](std::string_view english) { return interfaceText(defaults, english); };
    // Without these three blockers, selecting an index or setting the check box below would run
    // the handlers meant for the user, which write to the defaults and could lead back here.
    const QSignalBlocker languageBlocker(m_language);
    const QSignalBlocker appearanceBlocker(m_appearance);
    const QSignalBlocker suggestionsBlocker(m_suggestions);

    m_title->setText(text("Settings & privacy"));
    m_languageLabel->setText(text("Language"));
    retitle(m_language, languages, defaults, defaults.languageChoice());
    m_language->setAccessibleName(m_languageLabel->text());
    m_appearanceLabel->setText(text("Appearance"));
    retitle(m_appearance, appearances, defaults, defaults.appearanceChoice());
    m_appearance->setAccessibleName(m_appearanceLabel->text());

    m_localGroup->setTitle(ViewStyle::literalText(text("On this computer")));
    m_localHeading->setText(text("Files and searches stay local"));
    m_privacyNote->setText(text(privacyNote));
    m_suggestions->setText(ViewStyle::literalText(text("Use on-device suggestions")));
    // The accessible name takes the plain translation, while the visible text goes through
    // literalText so that an "&" shows as itself.
    m_suggestions->setAccessibleName(text("Use on-device suggestions"));
    m_suggestions->setChecked(m_model.modelSuggestionsEnabled());
    m_status->setText(text(m_model.modelStatus()));

    m_activityGroup->setTitle(ViewStyle::literalText(text("Activity")));
    m_historyNote->setText(text(historyNote));
    m_clear->setText(ViewStyle::literalText(text("Clear activity and result bookmarks")));
    m_clear->setAccessibleName(text("Clear activity and result bookmarks"));
    m_clear->setEnabled(m_model.canClearActivity());
    m_exportsNote->setText(text("Exported files stay where you saved them."));

    m_about->setText(ViewStyle::literalText(text("About & support")));
    m_about->setAccessibleName(text("About & support"));
    m_done->setText(ViewStyle::literalText(text("Done")));
    m_done->setAccessibleName(text("Done"));

    // The secondary text colour and the symbol follow the palette.
    QPalette secondary;
    // Only this one role is set, so the labels go on inheriting their other colours from the
    // sheet.
    secondary.setColor(QPalette::WindowText, Palette::secondaryForeground(palette()));
    for (auto* label : {m_privacyNote, m_status, m_historyNote, m_exportsNote})
        label->setPalette(secondary);
    // Drawn anew on each sync because a pixmap has fixed colours and would keep the old one after
    // a switch between light and dark.
    m_lockSymbol->setPixmap(ViewStyle::symbolPixmap("lock.shield", palette().color(QPalette::WindowText),
        lockSymbolEdge, devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours above are computed from the palette, so they need a new sync. Setting the
    // labels' palettes there sends the event to the labels, not to this view, so it does not
    // recurse.
    if (event->type() == QEvent::PaletteChange)
        sync();
}

void SettingsView::chooseLanguage()
{
    // Stores the item's value, such as "es", not its translated title. It is written before the
    // signal below, so that listeners already read the new language.
    m_model.defaults().setString(UserDefaults::languageKey, m_language->currentData().toString());
    // Every screen that follows the model translates again.
    emit m_model.willChange();
}

void SettingsView::chooseAppearance()
{
    // Needs no signal of its own: the defaults report the change, and the application applies the
    // palette in response.
    m_model.defaults().setString(UserDefaults::appearanceKey, m_appearance->currentData().toString());
}

void SettingsView::switchSuggestions(bool enabled)
{
    // The new value is stored first, so that whatever reacts to the cancellation or the signal
    // already sees it. The cancellation happens when switching on as well as off.
    m_model.defaults().setBool(UserDefaults::modelSuggestionsKey, enabled);
    m_model.cancelInterpretation();
    emit m_model.willChange();
}
