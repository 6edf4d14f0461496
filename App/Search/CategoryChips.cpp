/*
 * Builds the category filter buttons, titles them through the translator and places them by hand,
 * without a Qt layout. The constructor makes a chip for no category and one for each catalogue
 * category, and the order of that vector is also the order on screen. One routine, `arrange`, both
 * measures and places, so the height reported to a parent layout agrees with the geometry the
 * chips get. A click leaves as a signal, and the choice comes back through `setSelected`.
 */
#include "Search/CategoryChips.h"

#include "Components/Palette.h"
#include "Components/ViewStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int horizontalInset = 14;
constexpr int verticalInset = 8;
// Index of the chip that opens the second row in `arrange`, and the split `minimumSizeHint`
// measures by; both must use the same value. Six chips give rows of three and three, eight would
// give three and five.
constexpr std::size_t firstRowCount = 3;

// Gives the object name of a chip. It does not pass through the translator, so a chip can be found
// by the same name whatever title `refresh` gives it.
const char* chipName(std::optional<Quillet::WorkflowCategory> category)
{
    if (!category)
        return "category.all";
    switch (*category) {
    case Quillet::WorkflowCategory::pdf:
        return "category.pdf";
    case Quillet::WorkflowCategory::images:
        return "category.images";
    case Quillet::WorkflowCategory::files:
        return "category.files";
    case Quillet::WorkflowCategory::media:
        return "category.media";
    case Quillet::WorkflowCategory::documents:
        return "category.documents";
    }
    // Reached only by a value outside the cases above; such a chip would share the name of the one
    // for no category.
    return "category.all";
}

// A capsule with a title; checked means selected.
class Chip : public QAbstractButton
{
public:
    explicit Chip(QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(ViewStyle::pixelFont(font(), 12, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measured with the pixel font set in the constructor, the same one used for painting. A
        // title 40 wide and 15 high gives 40 + 28 = 68 by 15 + 16 = 31.
        QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * horizontalInset, metrics.height() + 2 * verticalInset};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        // Half the height as radius turns both ends into half circles.
        const double radius = bounds.height() / 2;
        QColor fill = isChecked() ? Palette::accent().resolved(palette()) : palette().color(QPalette::WindowText);
        fill.setAlphaF(isChecked() ? 0.1f : 0.035f);
        QPainterPath capsule;
        capsule.addRoundedRect(bounds, radius, radius);
        painter.fillPath(capsule, fill);
        if (hasFocus()) {
            painter.setPen(QPen(Palette::accent().resolved(palette()), 1));
            // The half-pixel inset keeps the one-pixel line inside the widget, and the radius
            // shrinks by the same amount so that the line stays parallel to the edge of the fill.
            painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        }
        painter.setPen(isChecked() ? Palette::accent().resolved(palette()) : Palette::secondaryForeground(palette()));
        painter.setFont(font());
        painter.drawText(bounds, Qt::AlignCenter, text());
    }
};

} // namespace

// An empty translator is replaced by the identity one, so `refresh` can call `m_translate` without
// a check.
CategoryChips::CategoryChips(Translator translate, QWidget* parent)
    : QWidget(parent), m_translate(translate ? std::move(translate) : identityTranslator())
{
    setObjectName(QStringLiteral("search.categories"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The entry without a category goes in first, which puts its chip at the start of the first
    // row.
    std::vector<std::optional<Quillet::WorkflowCategory>> categories{std::nullopt};
    for (auto category : Quillet::allWorkflowCategories())
        categories.emplace_back(category);
    for (auto category : categories) {
        auto* chip = new Chip(this);
        chip->setObjectName(QString::fromLatin1(chipName(category)));
        // The category is captured by copy, because the loop variable is gone when a click
        // arrives.
        connect(chip, &QAbstractButton::clicked, this, [this, category] { emit chosen(category); });
        m_chips.emplace_back(category, chip);
    }
    // Runs after the loop because the chips have no text until now, and their sizes depend on it.
    refresh();
    setSelected(std::nullopt);
}

// A click has already toggled the checkable chip by itself, so each chip's real state is compared
// with the wanted one instead of relying on a remembered selection.
void CategoryChips::setSelected(std::optional<Quillet::WorkflowCategory> category)
{
    for (auto& [chipCategory, chip] : m_chips) {
        if (chip->isChecked() != (chipCategory == category))
            chip->setChecked(chipCategory == category);
    }
}

void CategoryChips::refresh()
{
    for (auto& [category, chip] : m_chips) {
        const std::string_view english = category ? Quillet::displayName(*category) : std::string_view(allTitle);
        const QString title = QString::fromStdString(m_translate(english));
        if (chip->text() != title) {
            chip->setText(title);
            chip->setAccessibleName(title);
            chip->updateGeometry();
        }
    }
    // Without a Qt layout the chips must be moved here after their titles change; `updateGeometry`
    // then tells the parent layout that this widget's own size hints may differ.
    arrange(width(), true);
    updateGeometry();
}

QAbstractButton* CategoryChips::chip(std::optional<Quillet::WorkflowCategory> category) const
{
    for (const auto& [chipCategory, chip] : m_chips) {
        if (chipCategory == category)
            return chip;
    }
    return nullptr;
}

// One gap fewer than there are chips: six chips of 70 need 6 * 70 + 5 * 9 = 465, so a width of 465
// still fits and 464 does not.
bool CategoryChips::fitsOneRow(int width) const
{
    int needed = 0;
    for (const auto& entry : m_chips)
        needed += entry.second->sizeHint().width();
    needed += spacing * static_cast<int>(m_chips.size() - 1);
    return needed <= width;
}

// Returns the height used and moves the chips only when `apply` is set. Six chips of 70 by 31 at
// width 300 do not fit one row, so the fourth starts at x 0, y 31 + 9 = 40, and the result is 40 +
// 31 = 71. The second row never wraps again, however narrow the widget is.
int CategoryChips::arrange(int width, bool apply) const
{
    const bool oneRow = fitsOneRow(width);
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (std::size_t index = 0; index < m_chips.size(); ++index) {
        auto* chip = m_chips[index].second;
        if (!oneRow && index == firstRowCount) {
            x = 0;
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        const QSize size = chip->sizeHint();
        if (apply)
            chip->setGeometry(x, y, size.width(), size.height());
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight;
}

int CategoryChips::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize CategoryChips::sizeHint() const
{
    int width = 0;
    for (const auto& entry : m_chips)
        width += entry.second->sizeHint().width();
    // This is the same sum `fitsOneRow` makes, so the height asked for at this width is that of a
    // single row.
    width += spacing * static_cast<int>(m_chips.size() - 1);
    return {width, heightForWidth(width)};
}

QSize CategoryChips::minimumSizeHint() const
{
    // The two-row arrangement: the wider of its rows.
    int first = 0;
    int second = 0;
    // Each chip adds a gap after itself, so both sums hold one gap too many, which is taken off
    // below: three chips of 70 give 237 - 9 = 228.
    for (std::size_t index = 0; index < m_chips.size(); ++index)
        (index < firstRowCount ? first : second) += m_chips[index].second->sizeHint().width() + spacing;
    const int width = std::max(first, second) - spacing;
    return {width, heightForWidth(width)};
}

bool CategoryChips::event(QEvent* event)
{
    // Qt posts a layout request to the parent when a child's size hint changes; with no layout
    // object to answer it, the chips are placed again here.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange)
        arrange(width(), true);
    return QWidget::event(event);
}

void CategoryChips::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}
