#include "Recipes/RecipesView.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Card.h"
#include "Components/Eyebrow.h"
#include "Components/KeyedRows.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include "Catalog/Catalog.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace Quillet;

namespace {

QString uuidText(const UUID& id)
{
    return QString::fromStdString(id.uppercaseString());
}

} // namespace

// A template as one button over its whole card: its name and the titles of its steps.
class RecipesView::TemplateCard : public QAbstractButton
{
public:
    // Stores the function rather than a finished recipe, and calls it both for display and for a
    // click, so `make` must stay callable for the card's lifetime. Texts and symbol are left to
    // `sync()`.
    TemplateCard(const char* name, std::function<Recipe()> make, QWidget* parent)
        : QAbstractButton(parent)
        , m_make(std::move(make))
        , m_card(new Card(this))
        , m_symbol(new QLabel(m_card))
        , m_name(ViewStyle::plainLabel(QStringLiteral("recipes.template.name"), m_card))
        , m_steps(ViewStyle::plainLabel(QStringLiteral("recipes.template.steps"), m_card))
    {
        setObjectName(QString::fromLatin1(name));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_card);
        // Clicks on the card reach the button.
        m_card->setAttribute(Qt::WA_TransparentForMouseEvents);

        auto* column = m_card->contentLayout();
        column->setSpacing(10);
        auto* title = new QHBoxLayout;
        title->setSpacing(8);
        title->addWidget(m_symbol, 0, Qt::AlignVCenter);
        m_name->setFont(ViewStyle::pixelFont(m_name->font(), 13, QFont::DemiBold));
        m_name->setWordWrap(true);
        title->addWidget(m_name, 1);
        column->addLayout(title);
        m_steps->setFont(ViewStyle::pixelFont(m_steps->font(), 12));
        m_steps->setWordWrap(true);
        column->addWidget(m_steps);
    }

    // A new recipe, with new identifiers, on every call.
    Recipe recipe() const { return m_make(); }

    void sync(const Translator& translate)
    {
        const Recipe recipe = m_make();
        // Recipe names are shown as they are stored.
        m_name->setText(QString::fromStdString(recipe.name));
        m_steps->setText(stepLine(recipe, translate));
        ViewStyle::useSecondaryColour(m_steps);
        // The symbol is a pixmap drawn in the current text colour and sized from the name's line
        // height, so it has to be made again after a palette change.
        m_symbol->setPixmap(ViewStyle::symbolPixmap("square.stack.3d.up", palette().color(QPalette::WindowText),
            QFontMetrics(m_name->font()).height(), devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
        setAccessibleName(m_name->text());
        setAccessibleDescription(m_steps->text());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = Palette::accent().resolved(palette());
        ring.setAlphaF(0.65f);
        painter.setPen(QPen(ring, 2));
        // The pen is 2 wide and reaches 1 to both sides of the outline, so the inset of 1 keeps
        // the ring within the widget: at width 200 the outline runs from 1 to 199 and the stroke
        // from 0 to 200.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Card::cornerRadius, Card::cornerRadius);
    }

private:
    std::function<Recipe()> m_make;
    Card* m_card;
    QLabel* m_symbol;
    QLabel* m_name;
    QLabel* m_steps;
};

// One saved recipe: its name, which opens it, and "Remove".
class RecipesView::SavedRow : public QWidget
{
public:
    SavedRow(AppModel& model, const Recipe& recipe, QWidget* parent)
        : QWidget(parent)
        , m_model(model)
        , m_id(recipe.id)
        , m_open(new QToolButton(this))
        , m_remove(new QPushButton(this))
    {
        setObjectName(QStringLiteral("recipes.saved.") + uuidText(recipe.id));
        auto* row = new QHBoxLayout(this);
        m_open->setObjectName(QStringLiteral("recipes.saved.open"));
        // Text only and as wide as the name, so the names line up.
        m_open->setAutoRaise(true);
        m_open->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_open->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(m_open);
        row->addStretch(1);
        m_remove->setObjectName(QStringLiteral("recipes.saved.remove"));
        row->addWidget(m_remove);
        // The row's recipe is looked up when clicked: the saved list may have changed since it was drawn.
        connect(m_open, &QToolButton::clicked, this, [this] {
            for (const auto& stored : m_model.savedRecipes())
                if (stored.id == m_id) {
                    // A copy: selecting tells the views, which may reload the list 'stored' is in.
                    const Recipe chosen = stored; // NOLINT(performance-unnecessary-copy-initialization)
                    m_model.selectRecipe(chosen);
                    return;
                }
        });
        connect(m_remove, &QPushButton::clicked, this, [this] {
            const UUID id = m_id;
            m_model.deleteRecipe(id);
        });
    }

    const UUID& id() const noexcept { return m_id; }

    void sync(const Recipe& recipe, const Translator& translate)
    {
        // A button reads "&" in its text as a shortcut mark, so the shown name goes through
        // `literalText`, while the accessible name takes the stored one.
        m_open->setText(ViewStyle::literalText(QString::fromStdString(recipe.name)));
        m_open->setAccessibleName(QString::fromStdString(recipe.name));
        m_remove->setText(QString::fromStdString(translate("Remove")));
        // Rows share the same visible "Remove", so the recipe's name is added: "Remove Holiday"
        // for one called Holiday. `m_open` must have its accessible name by now.
        m_remove->setAccessibleName(m_remove->text() + QStringLiteral(" ") + m_open->accessibleName());
    }

private:
    AppModel& m_model;
    UUID m_id;
    QToolButton* m_open;
    QPushButton* m_remove;
};

RecipesView::RecipesView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_translate(interfaceTranslator(model.defaults()))
    , m_eyebrow(new Eyebrow("A few steps, one result", m_translate))
    , m_title(ViewStyle::plainLabel(QStringLiteral("recipes.title"), nullptr))
    , m_explanation(ViewStyle::plainLabel(QStringLiteral("recipes.explanation"), nullptr))
    , m_savedHeading(ViewStyle::plainLabel(QStringLiteral("recipes.savedHeading"), nullptr))
    , m_savedLayout(new QVBoxLayout)
{
    setObjectName(QStringLiteral("recipes"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("recipes.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* frame = new QWidget;
    auto* centring = new QHBoxLayout(frame);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(frame);
    column->setObjectName(QStringLiteral("recipes.column"));
    column->setMaximumWidth(maximumContentWidth);
    // The outer stretches are 0 against the column's 1, so the column takes the width up to
    // `maximumContentWidth`; beyond that the rest goes to the two sides and the column stays
    // centred.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    scroll->setWidget(frame);

    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(24);
    m_eyebrow->setObjectName(QStringLiteral("recipes.eyebrow"));
    stack->addWidget(m_eyebrow);
    m_title->setFont(ViewStyle::serifFont(font(), 36, QFont::Medium));
    stack->addWidget(m_title);
    m_explanation->setWordWrap(true);
    stack->addWidget(m_explanation);

    m_templates = {new TemplateCard("recipes.template.photos", &Recipe::photos, column),
        new TemplateCard("recipes.template.scans", &Recipe::scans, column)};
    for (auto* card : m_templates) {
        // The recipe is made at the click, not when the card is built, so opening the same
        // template twice gives two recipes with different identifiers.
        connect(card, &QAbstractButton::clicked, this, [this, card] { m_model.selectRecipe(card->recipe()); });
        stack->addWidget(card);
    }

    m_savedHeading->setFont(ViewStyle::pixelFont(font(), 13, QFont::DemiBold));
    // Adding the heading to the layout makes `column` its parent, and `syncSavedRows()` takes the
    // parent of new rows from there, so this must come before the first `sync()`.
    stack->addWidget(m_savedHeading);
    m_savedLayout->setContentsMargins(0, 0, 0, 0);
    m_savedLayout->setSpacing(0);
    stack->addLayout(m_savedLayout);
    stack->addStretch(1);

    connect(&m_model, &AppModel::savedRecipesChanged, this, &RecipesView::sync);
    connect(&m_model.defaults(), &UserDefaults::changed, this, &RecipesView::sync);
    sync();
}

QString RecipesView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

// Titles are translated one by one and then joined: two steps give "First → Second", a single step
// has no arrow, and a recipe without steps gives an empty line.
QString RecipesView::stepLine(const Recipe& recipe, const Translator& translate)
{
    QStringList titles;
    for (const auto& step : recipe.steps)
        titles.append(QString::fromStdString(translate(WorkflowCatalog::definition(step.workflowID).title)));
    return titles.join(QStringLiteral(" \u2192 "));
}

void RecipesView::sync()
{
    m_eyebrow->refresh();
    m_title->setText(text("Your recipes"));
    m_explanation->setText(text("Start with a template, adjust its steps, and save it for next time. Files stay "
                                "local; intermediate copies are cleaned up."));
    ViewStyle::useSecondaryColour(m_explanation);
    for (auto* card : m_templates)
        card->sync(m_translate);
    m_savedHeading->setVisible(!m_model.savedRecipes().empty());
    m_savedHeading->setText(text("Saved on this computer"));
    syncSavedRows();
}

void RecipesView::syncSavedRows()
{
    // The first two functions give the identifiers by which rows and recipes are compared, the
    // third builds a row for a recipe, and the last fills in its texts, which the row's
    // constructor leaves out.
    KeyedRows::sync(
        m_savedRows, m_model.savedRecipes(), m_savedLayout, [](const SavedRow& row) { return row.id(); },
        [](const Recipe& recipe) { return recipe.id; },
        [this](const Recipe& recipe) { return new SavedRow(m_model, recipe, m_savedHeading->parentWidget()); },
        [this](SavedRow& row, const Recipe& recipe, std::size_t) { row.sync(recipe, m_translate); });
}

void RecipesView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbols and the secondary text colour are taken from the palette during `sync()`, so
    // without this they would keep the old colours.
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}
