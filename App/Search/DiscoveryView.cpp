#include "Search/DiscoveryView.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/Palette.h"
#include "Components/SymbolGlyph.h"
#include "Components/SymbolIcons.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"
#include "Search/CategoryChips.h"
#include "Search/DiscoveryCard.h"
#include "Search/TaskGrid.h"

#include "Discovery/CatalogSearch.h"
#include "Discovery/IntentResolver.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Quillet;

namespace {

constexpr double searchRowRadius = 13;
constexpr int searchRowInset = 17;
// Room below the search row for its shadow.
constexpr int shadowDrop = 4;

QLabel*
textLabel(QWidget* parent, const char* name, double points, QFont::Weight weight = QFont::Normal, bool wrap = true)
{
    auto* label = ViewStyle::plainLabel(QString::fromLatin1(name), parent);
    label->setWordWrap(wrap);
    label->setFont(ViewStyle::pixelFont(label->font(), points, weight));
    return label;
}

// The rounded field of the search row; its outline shows whether the search field has keyboard focus.
class SearchRow : public QWidget
{
public:
    explicit SearchRow(QWidget* parent) : QWidget(parent) { }

    // The field is a child of this row and can only be made after it, so it is handed over later.
    // Until then the outline is drawn as unfocused.
    void setField(QWidget* field) { m_field = field; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bottom is raised by the room for the shadow, and the same shape moved down fills
        // that room. In a row 60 high the body ends at 55.5 and its shadow at 59.5.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - shadowDrop);
        QPainterPath shape;
        shape.addRoundedRect(body, searchRowRadius, searchRowRadius);
        painter.fillPath(shape.translated(0, shadowDrop), QColor::fromRgbF(0, 0, 0, 0.025f));
        painter.fillPath(shape, palette().color(QPalette::Base));
        QColor outline = Palette::accent().resolved(palette());
        // The focus is read at paint time, so something must ask for a repaint when it changes;
        // `DiscoveryView::eventFilter` does that.
        outline.setAlphaF(m_field && m_field->hasFocus() ? 0.65f : 0.18f);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(shape);
    }

private:
    QWidget* m_field = nullptr;
};

// A button that is only a symbol, in the secondary colour.
class GlyphButton : public QAbstractButton
{
public:
    GlyphButton(std::string symbol, int size, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol))
    {
        setFixedSize(size, size);
        // Reachable with Tab, but a mouse click does not take the focus, so clicking the clear
        // button leaves the cursor in the search field.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour
            = isDown() || hasFocus() ? palette().color(QPalette::WindowText) : Palette::secondaryForeground(palette());
        SymbolIcons::paint(painter, m_symbol, QRectF(rect()), colour);
    }

private:
    std::string m_symbol;
};

} // namespace

DiscoveryView::DiscoveryView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_translate(interfaceTranslator(model.defaults()))
{
    setObjectName(QStringLiteral("search.screen"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("search.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The main window paints the pane's background.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("search.content"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(20);

    column->addLayout(makeHeading(content));
    column->addWidget(makeSearchRow(content));
    column->addWidget(makeRequestBlock(content));
    m_chips = new CategoryChips(m_translate, content);
    column->addWidget(m_chips);
    // The results, or the empty state.
    column->addWidget(makeResults(content));
    column->addWidget(makeEmptyState(content));
    column->addLayout(makeFooter(content));
    column->addStretch(1);

    scroll->setWidget(content);
    m_eyebrows = {m_homeEyebrow, m_exploreEyebrow, m_startEyebrow, m_forYouEyebrow};

    connectToModel();
    sync();
}

// The eyebrows, the title and the tagline.
QVBoxLayout* DiscoveryView::makeHeading(QWidget* content)
{
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    m_homeEyebrow = new Eyebrow(std::string(homeEyebrow), m_translate, content);
    m_exploreEyebrow = new Eyebrow(std::string(exploreEyebrow), m_translate, content);
    m_homeEyebrow->setObjectName(QStringLiteral("search.eyebrow.home"));
    m_exploreEyebrow->setObjectName(QStringLiteral("search.eyebrow.explore"));
    m_title = textLabel(content, "search.title", 34, QFont::Medium);
    QFont titleFont = m_title->font();
    titleFont.setFamilies({QStringLiteral("serif")});
    titleFont.setStyleHint(QFont::Serif);
    m_title->setFont(titleFont);
    m_tagline = textLabel(content, "search.tagline", 17);
    heading->addWidget(m_homeEyebrow);
    heading->addWidget(m_exploreEyebrow);
    heading->addWidget(m_title);
    heading->addWidget(m_tagline);
    return heading;
}

// The search field in its rounded row, with the clear button and the shortcut hint.
QWidget* DiscoveryView::makeSearchRow(QWidget* content)
{
    auto* searchRow = new SearchRow(content);
    m_searchRow = searchRow;
    m_searchRow->setObjectName(QStringLiteral("search.row"));
    auto* row = new QHBoxLayout(m_searchRow);
    row->setContentsMargins(searchRowInset, searchRowInset, searchRowInset, searchRowInset + shadowDrop);
    row->setSpacing(13);
    row->addWidget(new SymbolGlyph("magnifyingglass", 19, SymbolGlyph::Tint::accent, m_searchRow), 0, Qt::AlignVCenter);
    m_field = new QLineEdit(m_searchRow);
    m_field->setObjectName(QStringLiteral("search.tasks"));
    m_field->setFrame(false);
    m_field->setFont(ViewStyle::pixelFont(m_field->font(), 16));
    searchRow->setField(m_field);
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1, Qt::AlignVCenter);
    m_clear = new GlyphButton("xmark.circle.fill", 18, m_searchRow);
    m_clear->setObjectName(QStringLiteral("search.clear"));
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    m_shortcutHint = textLabel(m_searchRow, "search.shortcut", 11, QFont::Normal, false);
    m_shortcutHint->setFont([font = m_shortcutHint->font()]() mutable {
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        return font;
    }());
    row->addWidget(m_shortcutHint, 0, Qt::AlignVCenter);
    return m_searchRow;
}

// The thinking row while a request is understood, the button that asks for it and the clarification.
QWidget* DiscoveryView::makeRequestBlock(QWidget* content)
{
    m_request = new QWidget(content);
    m_request->setObjectName(QStringLiteral("search.request"));
    auto* request = new QVBoxLayout(m_request);
    request->setContentsMargins(0, 0, 0, 0);
    m_thinkingRow = new QWidget(m_request);
    auto* thinkingRow = new QHBoxLayout(m_thinkingRow);
    thinkingRow->setContentsMargins(0, 0, 0, 0);
    m_spinner = new QProgressBar(m_thinkingRow);
    m_spinner->setObjectName(QStringLiteral("search.thinking"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 8);
    m_thinkingCaption = textLabel(m_thinkingRow, "search.thinkingCaption", 11, QFont::Normal, false);
    m_cancel = new QPushButton(m_thinkingRow);
    m_cancel->setObjectName(QStringLiteral("search.cancel"));
    thinkingRow->addWidget(m_spinner);
    thinkingRow->addWidget(m_thinkingCaption);
    thinkingRow->addWidget(m_cancel);
    thinkingRow->addStretch(1);
    m_understandRow = new QWidget(m_request);
    auto* understandRow = new QHBoxLayout(m_understandRow);
    understandRow->setContentsMargins(0, 0, 0, 0);
    m_understand = new QPushButton(m_understandRow);
    m_understand->setObjectName(QStringLiteral("search.interpret"));
    m_source = textLabel(m_understandRow, "search.source", 11);
    understandRow->addWidget(m_understand);
    understandRow->addWidget(m_source, 1);
    m_clarification = textLabel(m_request, "search.clarification", 13);
    request->addWidget(m_thinkingRow);
    request->addWidget(m_understandRow);
    request->addWidget(m_clarification);
    return m_request;
}

// The header of the list and the grid of task cards.
QWidget* DiscoveryView::makeResults(QWidget* content)
{
    m_results = new QWidget(content);
    m_results->setObjectName(QStringLiteral("search.results"));
    auto* results = new QVBoxLayout(m_results);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(13);
    auto* resultsHeader = new QHBoxLayout;
    m_startEyebrow = new Eyebrow(std::string(startEyebrow), m_translate, m_results);
    m_forYouEyebrow = new Eyebrow(std::string(forYouEyebrow), m_translate, m_results);
    m_startEyebrow->setObjectName(QStringLiteral("search.eyebrow.start"));
    m_forYouEyebrow->setObjectName(QStringLiteral("search.eyebrow.forYou"));
    m_count = textLabel(m_results, "search.count", 11, QFont::Normal, false);
    resultsHeader->addWidget(m_startEyebrow);
    resultsHeader->addWidget(m_forYouEyebrow);
    resultsHeader->addStretch(1);
    resultsHeader->addWidget(m_count);
    results->addLayout(resultsHeader);
    m_grid = new TaskGrid(m_results);
    m_grid->setObjectName(QStringLiteral("search.grid"));
    results->addWidget(m_grid);
    return m_results;
}

// Shown in place of the results when no task matches.
QWidget* DiscoveryView::makeEmptyState(QWidget* content)
{
    m_empty = new QWidget(content);
    m_empty->setObjectName(QStringLiteral("search.empty"));
    m_empty->setMinimumHeight(250);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(
        new SymbolGlyph("magnifyingglass", 32, SymbolGlyph::Tint::secondary, m_empty), 0, Qt::AlignHCenter);
    m_emptyTitle = textLabel(m_empty, "search.emptyTitle", 17, QFont::DemiBold);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyDescription = textLabel(m_empty, "search.emptyDescription", 13);
    m_emptyDescription->setAlignment(Qt::AlignHCenter);
    m_browseAll = new QPushButton(m_empty);
    m_browseAll->setObjectName(QStringLiteral("search.browseAll"));
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyDescription);
    empty->addWidget(m_browseAll, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    return m_empty;
}

// The privacy note at the bottom.
QHBoxLayout* DiscoveryView::makeFooter(QWidget* content)
{
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 7, 0, 0);
    footer->setSpacing(11);
    footer->addWidget(new SymbolGlyph("lock.shield", 18, SymbolGlyph::Tint::green, content), 0, Qt::AlignTop);
    auto* footerText = new QVBoxLayout;
    footerText->setSpacing(4);
    m_footerTitle = textLabel(content, "search.footerTitle", 12, QFont::Medium);
    m_footerLine = textLabel(content, "search.footerLine", 12);
    footerText->addWidget(m_footerTitle);
    footerText->addWidget(m_footerLine);
    footer->addLayout(footerText, 1);
    return footer;
}

void DiscoveryView::connectToModel()
{
    // Each edit goes to the model, which drops any answer for the previous text.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setQuery(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_model.interpretQuery(); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_model.setQuery(QString()); });
    connect(m_understand, &QPushButton::clicked, this, [this] { m_model.interpretQuery(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelInterpretation(); });
    connect(m_browseAll, &QPushButton::clicked, this, &DiscoveryView::browseAll);
    connect(m_chips, &CategoryChips::chosen, this,
        [this](std::optional<WorkflowCategory> category) { m_model.setCategory(category); });

    for (auto signal : {&AppModel::sectionChanged, &AppModel::queryChanged, &AppModel::discoveryChanged,
             &AppModel::resolvingIntentChanged, &AppModel::categoryChanged})
        connect(&m_model, signal, this, &DiscoveryView::sync);
    connect(&m_model.defaults(), &UserDefaults::changed, this, &DiscoveryView::sync);
    connect(&m_model, &AppModel::searchFocusTokenChanged, this, &DiscoveryView::focusSearch);
}

QString DiscoveryView::text(std::string_view english) const
{
    return QString::fromStdString(m_translate(english));
}

std::vector<WorkflowDefinition> DiscoveryView::results() const
{
    const auto category = m_model.category();
    if (const auto& discovery = m_model.discovery()) {
        std::vector<WorkflowDefinition> listed;
        for (auto id : discovery->candidates) {
            const auto& definition = WorkflowCatalog::definition(id);
            if (!category || definition.category == *category)
                listed.push_back(definition);
        }
        return listed;
    }
    const QByteArray query = m_model.query().toUtf8();
    return CatalogSearch::definitions(
        std::string_view(query.constData(), static_cast<std::size_t>(query.size())), category);
}

// Sets each widget from the model without looking at what changed, so it can follow any signal and
// be called repeatedly. A new piece of model state shown on this screen has to be read here, and
// its signal connected in the constructor.
void DiscoveryView::sync()
{
    const bool home = m_model.section() == AppSection::home;
    const QString query = m_model.query();
    const auto& discovery = m_model.discovery();

    for (auto* eyebrow : m_eyebrows)
        eyebrow->refresh();
    m_homeEyebrow->setVisible(home);
    m_exploreEyebrow->setVisible(!home);
    ViewStyle::setTextIfChanged(m_title, text(home ? homeTitle : exploreTitle));
    ViewStyle::setTextIfChanged(m_tagline, text(tagline));

    // The field is only written when the model holds another text (the clear button, "Browse all tasks"),
    // so typing keeps its cursor and selection.
    if (m_field->text() != query) {
        // Keeps the field's own signals from being emitted while the model's text is written into
        // it.
        const QSignalBlocker blocker(m_field);
        m_field->setText(query);
    }
    const QString placeholder = text(fieldPlaceholder);
    if (m_field->placeholderText() != placeholder)
        m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(text(fieldName));
    m_clear->setAccessibleName(text(clearName));
    // The clear button and the shortcut hint take turns at the end of the row: the button with
    // text in the field, the hint without.
    m_clear->setVisible(!query.isEmpty());
    ViewStyle::setTextIfChanged(m_shortcutHint, text(shortcutHint));
    m_shortcutHint->setVisible(query.isEmpty());

    // Any character counts, spaces included.
    m_request->setVisible(!query.isEmpty());
    const bool resolving = m_model.resolvingIntent();
    m_thinkingRow->setVisible(resolving);
    m_understandRow->setVisible(!resolving);
    ViewStyle::setTextIfChanged(m_thinkingCaption, text(thinking));
    m_spinner->setAccessibleName(text(thinking));
    m_cancel->setText(text(cancelTitle));
    m_cancel->setAccessibleName(text(cancelTitle));
    m_understand->setText(text(understandTitle));
    m_understand->setAccessibleName(text(understandTitle));
    // Names the provider of the current answer, or the local source as long as there is no answer.
    ViewStyle::setTextIfChanged(m_source, discovery ? text(discovery->provider) : text(localSource));
    // Whether to ask for more detail comes from the answer when there is one. Otherwise the local
    // resolver judges the typed text, on each update and without storing its result in the model.
    // An empty query never asks.
    bool clarify = false;
    if (!query.isEmpty()) {
        if (discovery) {
            clarify = discovery->needsClarification;
        } else {
            const QByteArray bytes = query.toUtf8();
            clarify = IntentResolver::local(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
                          .needsClarification;
        }
    }
    ViewStyle::setTextIfChanged(m_clarification, text(clarification));
    m_clarification->setVisible(clarify);

    m_chips->refresh();
    // After a click on a chip the model has taken the category by now, and this call moves the
    // checked state to it.
    m_chips->setSelected(m_model.category());

    const auto listed = results();
    m_results->setVisible(!listed.empty());
    m_empty->setVisible(listed.empty());
    // The heading over the results depends on the query alone; choosing a category does not change
    // it.
    m_startEyebrow->setVisible(query.isEmpty());
    m_forYouEyebrow->setVisible(!query.isEmpty());
    // The singular is used for exactly one: 1 gives "1 task" and 3 gives "3 tasks" before
    // translation. The word is translated apart from the number.
    const std::string count = std::to_string(listed.size()) + " " + m_translate(listed.size() == 1 ? "task" : "tasks");
    ViewStyle::setTextIfChanged(m_count, text(count));
    // Also called with an empty list, so that the grid is not left with the cards of the previous
    // results.
    syncCards(listed);

    ViewStyle::setTextIfChanged(m_emptyTitle, text(emptyTitle));
    ViewStyle::setTextIfChanged(m_emptyDescription, text(emptyDescription));
    m_browseAll->setText(text(browseAllTitle));
    m_browseAll->setAccessibleName(text(browseAllTitle));
    ViewStyle::setTextIfChanged(m_footerTitle, text(footerTitle));
    ViewStyle::setTextIfChanged(m_footerLine, text(footerLine));
    applyTones();
}

// Reuses one card per task. If the list goes from A, B to B, C, the card of B is refreshed, C gets
// a new one, and A's stays in the map for the next time it is listed.
void DiscoveryView::syncCards(const std::vector<WorkflowDefinition>& results)
{
    std::vector<QWidget*> items;
    items.reserve(results.size());
    for (const auto& definition : results) {
        // Looking up an unknown identifier inserts a null pointer, which marks the card as still
        // to be made. The reference lets the new card be stored directly in the map.
        auto& card = m_cards[definition.id];
        if (!card)
            card = new DiscoveryCard(
                definition, m_translate, [this, definition] { m_model.selectSuggestion(definition); }, m_grid);
        else
            card->refresh();
        // The grid receives the cards in the order of the results, whatever the order of the map.
        items.push_back(card);
    }
    m_grid->setItems(std::move(items));
}

void DiscoveryView::applyTones()
{
    const QColor secondary = Palette::secondaryForeground(palette());
    for (QWidget* widget :
        std::initializer_list<QWidget*>{m_tagline, m_shortcutHint, m_source, m_count, m_emptyDescription, m_footerLine})
        ViewStyle::useTextColour(widget, secondary);
    // Must follow the loop, which also covers the hint: the later call gives it its fainter
    // colour.
    ViewStyle::useTextColour(m_shortcutHint, Palette::foreground(palette(), 0.3));
}

void DiscoveryView::focusSearch()
{
    // With the shortcut reason a `QLineEdit` that gains the focus selects its text if nothing is
    // selected, so typing at once replaces the previous query.
    m_field->setFocus(Qt::ShortcutFocusReason);
}

// Both filters have to go, since a category left in place would still narrow the list. The widgets
// are not touched here; the field and the chips follow through `sync`.
void DiscoveryView::browseAll()
{
    m_model.setQuery(QString());
    m_model.setCategory(std::nullopt);
}

void DiscoveryView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The label colours are computed from this widget's palette, so they must be set again when it
    // changes.
    if (event->type() == QEvent::PaletteChange)
        applyTones();
}

bool DiscoveryView::eventFilter(QObject* watched, QEvent* event)
{
    // Only asks for a repaint; the event is passed on and still reaches the field, which needs it
    // to show its cursor.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_searchRow->update();
    return QWidget::eventFilter(watched, event);
}

void DiscoveryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screen asks for the search field's focus each time it is shown.
    focusSearch();
}
