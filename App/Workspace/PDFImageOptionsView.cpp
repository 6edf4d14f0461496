#include "Workspace/PDFImageOptionsView.h"

#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/SymbolGlyph.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include "Core/ComposedText.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Quillet;

namespace {

// Sizes of the texts, in px: hints in the body size, captions smaller.
constexpr double hintSize = 13;
constexpr double captionSize = 10;
// The password field's title names the password's bounds.
constexpr std::string_view passwordTitle = composedText<[] {
    return composed("Opening password (", OptionBounds::passwordBytes.minimum, "–", OptionBounds::passwordBytes.maximum,
        " ASCII characters)");
}>;

} // namespace

// A stepper whose value is shown inside its translated sentence ("Pages per file: 3"). The value moves by
// steps only (arrows, keys, wheel) and stops at the ends of its range; the text cannot be typed over.
class PDFImageOptionsView::Stepper : public QSpinBox
{
public:
    Stepper(std::function<QString(int)> sentence, QWidget* parent) : QSpinBox(parent), m_sentence(std::move(sentence))
    {
        lineEdit()->setReadOnly(true);
    }

    // Makes the text again, as after a language switch; nothing when it reads as it should.
    void refresh()
    {
        if (text() != m_sentence(value()))
            // Re-making the prefix re-makes the text and the size hint.
            setPrefix(QString());
    }

    QSize sizeHint() const override
    {
        // Qt measures at most 18 characters of a value's text; the sentence is longer.
        QSize size = QSpinBox::sizeHint();
        const QFontMetrics metrics(font());
        int extra = 0;
        for (const int end : {minimum(), maximum()}) {
            const QString whole = m_sentence(end);
            extra = std::max(extra, metrics.horizontalAdvance(whole) - metrics.horizontalAdvance(whole.left(18)));
        }
        size.rwidth() += extra;
        return size;
    }

    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QString textFromValue(int value) const override { return m_sentence(value); }
    // The text is never edited, so it always stands for the current value.
    int valueFromText(const QString&) const override { return value(); }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }

private:
    std::function<QString(int)> m_sentence;
};

PDFImageOptionsView::PDFImageOptionsView(AppModel& model, const WorkflowDefinition& workflow, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_workflow(workflow)
    , m_heading(new Eyebrow("02 · Make it yours", interfaceTranslator(model.defaults()), this))
    , m_loading(new QWidget(this))
    , m_loadingText(new QLabel(m_loading))
    , m_error(new QWidget(this))
    , m_errorText(new QLabel(m_error))
{
    setObjectName(QStringLiteral("editing.card"));
    auto* stack = contentLayout();
    stack->setSpacing(16);
    stack->addWidget(m_heading);

    switch (workflow.id) {
    case WorkflowID::splitPDF:
        addStepper("Pages per file: ", "", OptionBounds::pagesPerFile, "pdf.split.size", &AppModel::pagesPerFile,
            &AppModel::setPagesPerFile);
        break;
    case WorkflowID::rotatePDFPages:
        addPicker("Turn selected pages", {{90, "90° clockwise"}, {180, "180°"}, {270, "90° counterclockwise"}},
            &AppModel::rotation, &AppModel::setRotation);
        break;
    case WorkflowID::pdfToImages:
        addPicker("Resolution", {{72, "72 dpi · compact"}, {144, "144 dpi · everyday"}, {216, "216 dpi · detailed"}},
            &AppModel::dpi, &AppModel::setDpi);
        break;
    case WorkflowID::cropPDF:
    case WorkflowID::cropImages:
        addStepper("Trim each edge: ", "%", OptionBounds::insetPercent, "crop.percent", &AppModel::cropPercent,
            &AppModel::setCropPercent);
        m_captionText = "The shaded area will be outside the new crop.";
        m_caption = addText("editing.caption", captionSize);
        break;
    case WorkflowID::numberPDF:
        addStepper(
            "Start at: ", "", OptionBounds::startNumber, nullptr, &AppModel::startNumber, &AppModel::setStartNumber);
        break;
    case WorkflowID::watermarkPDF:
    case WorkflowID::watermarkImages:
        addTextField("Watermark text", "watermark.text", &AppModel::watermark, &AppModel::setWatermark);
        break;
    case WorkflowID::protectPDF:
        addTextField(passwordTitle, "pdf.password", &AppModel::password, &AppModel::setPassword);
        // Masked, kept out of input-method histories and predictions, and never copied or dragged out.
        m_field->setEchoMode(QLineEdit::Password);
        m_field->setInputMethodHints(
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        m_field->setContextMenuPolicy(Qt::NoContextMenu);
        m_captionText = "Password is cleared after this task finishes and is never included in Activity.";
        m_caption = addText("editing.caption", captionSize);
        break;
    case WorkflowID::fillPDFForms:
        addForm();
        break;
    case WorkflowID::convertImages: {
        std::vector<Choice> formats;
        for (const auto format : allCases<ImageFormat>())
            formats.push_back(
                {static_cast<qint64>(format), QString::fromLatin1(rawValue(format)).toUpper().toStdString()});
        addPicker(
            "Save as", std::move(formats),
            [](const AppModel& model) { return static_cast<qint64>(model.imageFormat()); },
            [](AppModel& model, qint64 value) { model.setImageFormat(static_cast<ImageFormat>(value)); });
        addQualityGroup();
        break;
    }
    case WorkflowID::compressImages:
        addQualityGroup();
        break;
    case WorkflowID::transformImages:
        addPicker(
            "Transformation",
            {{static_cast<qint64>(ImageTransform::clockwise), "90° clockwise"},
                {static_cast<qint64>(ImageTransform::halfTurn), "180°"},
                {static_cast<qint64>(ImageTransform::counterclockwise), "90° counterclockwise"},
                {static_cast<qint64>(ImageTransform::mirrorHorizontal), "Mirror horizontally"},
                {static_cast<qint64>(ImageTransform::mirrorVertical), "Mirror vertically"}},
            [](const AppModel& model) { return static_cast<qint64>(model.imageTransform()); },
            [](AppModel& model, qint64 value) { model.setImageTransform(static_cast<ImageTransform>(value)); });
        break;
    default:
        if (hint(workflow.id))
            m_hint = addText("editing.hint", hintSize);
        // The pages are chosen in the picker below; the rule they break is said with the hint.
        if (workflow.id == WorkflowID::removePDFPages)
            stack->addWidget(m_rule = ruleLabel());
        break;
    }

    // The preview rows: a busy line while previews are made, then the reason one could not be.
    m_loading->setObjectName(QStringLiteral("editing.previewLoading"));
    auto* loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 8);
    loading->addWidget(spinner);
    m_loadingText->setTextFormat(Qt::PlainText);
    m_loadingText->setFont(ViewStyle::pixelFont(font(), 12));
    loading->addWidget(m_loadingText, 1);
    stack->addWidget(m_loading);

    m_error->setObjectName(QStringLiteral("editing.previewError"));
    auto* error = new QHBoxLayout(m_error);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(6);
    error->addWidget(
        new SymbolGlyph("info.circle", captionSize + 1, SymbolGlyph::Tint::secondary, m_error), 0, Qt::AlignTop);
    m_errorText->setObjectName(QStringLiteral("editing.previewErrorText"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(ViewStyle::pixelFont(font(), captionSize));
    error->addWidget(m_errorText, 1);
    stack->addWidget(m_error);

    for (auto signal : {&AppModel::optionsChanged, &AppModel::previewContentChanged, &AppModel::previewStateChanged,
             &AppModel::isRunningChanged})
        connect(&model, signal, this, &PDFImageOptionsView::sync);
    connect(&model.defaults(), &UserDefaults::changed, this, &PDFImageOptionsView::sync);

    sync();
}

bool PDFImageOptionsView::isShownFor(const WorkflowDefinition& workflow)
{
    const bool editedCategory
        = workflow.category == WorkflowCategory::pdf || workflow.category == WorkflowCategory::images;
    return editedCategory && workflow.id != WorkflowID::mergePDF && workflow.id != WorkflowID::resizeImages
        && workflow.id != WorkflowID::checksum;
}

std::optional<std::string_view> PDFImageOptionsView::hint(WorkflowID task)
{
    switch (task) {
    case WorkflowID::extractPDFPages:
        return "Select the pages to keep below.";
    case WorkflowID::removePDFPages:
        return "Select the pages to remove below. Keep at least one page.";
    case WorkflowID::reorderPDFPages:
        return "Use the arrows beneath each page to arrange the document.";
    case WorkflowID::imagesToPDF:
        return "One image per A4 page, fitted within white margins. Input order becomes page order.";
    case WorkflowID::compressPDF:
        return "Use screen-sized images and JPEG compression where useful. If the file does not shrink, save an "
               "unchanged copy.";
    case WorkflowID::extractPDFText:
        return "Save existing selectable text, separated by page. Use OCR first for scanned pages.";
    case WorkflowID::ocrPDF:
        return "English + Spanish · on-device recognition\nUp to 100 pages. Existing text pages are preserved.";
    case WorkflowID::inspectImages:
        return "The report can contain embedded private details. Review it before sharing.";
    case WorkflowID::stripImageMetadata:
        return "Remove GPS, camera and descriptive metadata. Keep image pixels, orientation and color information.";
    case WorkflowID::contactSheet:
        return "12 pictures per A4 page, with file names. Input order becomes reading order.";
    default:
        return std::nullopt;
    }
}

std::string PDFImageOptionsView::qualityCaption(double quality)
{
    // std::llround rounds halves away from zero; a value that is not finite cannot come from the slider.
    const long long percent = std::isfinite(quality) ? std::llround(quality * 100) : 0;
    return "Quality: " + std::to_string(percent) + "% · transparency becomes white";
}

int PDFImageOptionsView::qualityPosition(double quality)
{
    if (!std::isfinite(quality))
        return minimumQualityPosition;
    const double position = std::clamp(std::round(quality * qualityPositionsPerWhole),
        static_cast<double>(minimumQualityPosition), static_cast<double>(maximumQualityPosition));
    return static_cast<int>(position);
}

double PDFImageOptionsView::qualityAt(int position)
{
    // Twentieths, so each step is the double nearest its decimal (0.15, not 0.1 + 0.05).
    return static_cast<double>(position) / qualityPositionsPerWhole;
}

QString PDFImageOptionsView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

void PDFImageOptionsView::addStepper(std::string_view label,
    std::string_view unit,
    Bounds<std::int64_t> range,
    const char* identifier,
    std::function<qint64(const AppModel&)> read,
    std::function<void(AppModel&, qint64)> write)
{
    // The label and its value are one sentence to translate.
    auto sentence = [this, label, unit](
                        int value) { return text(std::string(label) + std::to_string(value) + std::string(unit)); };
    m_stepper = new Stepper(std::move(sentence), this);
    if (identifier)
        m_stepper->setObjectName(QString::fromLatin1(identifier));
    m_stepper->setRange(static_cast<int>(range.minimum), static_cast<int>(range.maximum));
    m_stepper->setSingleStep(1);
    m_readStepper = std::move(read);
    connect(m_stepper, &QSpinBox::valueChanged, this,
        [this, write = std::move(write)](int value) { write(m_model, value); });
    auto* row = new QHBoxLayout;
    row->addWidget(m_stepper);
    row->addStretch(1);
    contentLayout()->addLayout(row);
}

void PDFImageOptionsView::addPicker(std::string_view label,
    std::vector<Choice> choices,
    std::function<qint64(const AppModel&)> read,
    std::function<void(AppModel&, qint64)> write)
{
    m_pickerTitle = label;
    m_choices = std::move(choices);
    m_readPicker = std::move(read);
    m_pickerLabel = new QLabel(this);
    m_pickerLabel->setTextFormat(Qt::PlainText);
    m_picker = new QComboBox(this);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_pickerLabel->setBuddy(m_picker);
    for (const auto& choice : m_choices)
        m_picker->addItem(QString(), QVariant::fromValue(choice.value));
    // Only the user's choice writes the model; filling the list from the model does not.
    connect(m_picker, &QComboBox::activated, this, [this, write = std::move(write)](int index) {
        if (index >= 0)
            write(m_model, m_picker->itemData(index).toLongLong());
    });
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_pickerLabel);
    row->addWidget(m_picker);
    row->addStretch(1);
    contentLayout()->addLayout(row);
}

void PDFImageOptionsView::addTextField(std::string_view title,
    const char* identifier,
    std::function<QString(const AppModel&)> read,
    std::function<void(AppModel&, const QString&)> write)
{
    m_fieldTitleText = title;
    m_readField = std::move(read);
    m_fieldTitle = new QLabel(this);
    m_fieldTitle->setTextFormat(Qt::PlainText);
    m_fieldTitle->setWordWrap(true);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QString::fromLatin1(identifier));
    m_fieldTitle->setBuddy(m_field);
    // Only what the user types goes to the model; showing the model's value does not.
    connect(m_field, &QLineEdit::textEdited, this,
        [this, write = std::move(write)](const QString& value) { write(m_model, value); });
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(m_fieldTitle);
    column->addWidget(m_field);
    column->addWidget(m_rule = ruleLabel());
    contentLayout()->addLayout(column);
}

QLabel* PDFImageOptionsView::ruleLabel()
{
    auto* label = ViewStyle::plainLabel(QStringLiteral("editing.rule"), this);
    label->setWordWrap(true);
    label->setFont(ViewStyle::pixelFont(font(), captionSize));
    label->hide();
    return label;
}

QLabel* PDFImageOptionsView::addText(const char* name, double size)
{
    auto* label = ViewStyle::plainLabel(QString::fromLatin1(name), this);
    label->setWordWrap(true);
    label->setFont(ViewStyle::pixelFont(font(), size));
    contentLayout()->addWidget(label);
    return label;
}

void PDFImageOptionsView::addQualityGroup()
{
    m_qualityGroup = new QWidget(this);
    m_qualityGroup->setObjectName(QStringLiteral("editing.qualityGroup"));
    auto* group = new QVBoxLayout(m_qualityGroup);
    group->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_qualityLabel = new QLabel(m_qualityGroup);
    m_qualityLabel->setTextFormat(Qt::PlainText);
    m_quality = new QSlider(Qt::Horizontal, m_qualityGroup);
    m_quality->setObjectName(QStringLiteral("image.quality"));
    m_quality->setRange(minimumQualityPosition, maximumQualityPosition);
    m_quality->setSingleStep(1);
    m_quality->setPageStep(2);
    m_qualityLabel->setBuddy(m_quality);
    connect(m_quality, &QSlider::valueChanged, this, [this](int position) { m_model.setQuality(qualityAt(position)); });
    row->addWidget(m_qualityLabel);
    row->addWidget(m_quality, 1);
    group->addLayout(row);
    m_qualityCaption = ViewStyle::plainLabel(QStringLiteral("image.qualityCaption"), m_qualityGroup);
    m_qualityCaption->setWordWrap(true);
    m_qualityCaption->setFont(ViewStyle::pixelFont(font(), captionSize));
    group->addWidget(m_qualityCaption);
    contentLayout()->addWidget(m_qualityGroup);
}

void PDFImageOptionsView::addForm()
{
    m_formHint = addText("pdf.form.hint", hintSize);
    m_form = new QGridLayout;
    m_form->setHorizontalSpacing(12);
    m_form->setVerticalSpacing(8);
    m_form->setColumnStretch(0, 2);
    m_form->setColumnStretch(1, 3);
    contentLayout()->addLayout(m_form);
}

void PDFImageOptionsView::sync()
{
    setEnabled(!m_model.isRunning());
    m_heading->refresh();

    if (m_stepper) {
        const QSignalBlocker blocker(m_stepper);
        m_stepper->setValue(
            static_cast<int>(std::clamp<qint64>(m_readStepper(m_model), m_stepper->minimum(), m_stepper->maximum())));
        m_stepper->refresh();
        m_stepper->setAccessibleName(m_stepper->text());
    }
    if (m_picker)
        syncPicker();
    if (m_field) {
        m_fieldTitle->setText(text(m_fieldTitleText));
        m_field->setAccessibleName(m_fieldTitle->text());
        const QString value = m_readField(m_model);
        // Kept when unchanged, so the cursor stays where the user is typing.
        if (m_field->text() != value) {
            const QSignalBlocker blocker(m_field);
            m_field->setText(value);
        }
    }
    if (m_hint)
        ViewStyle::setTextIfChanged(m_hint, text(*hint(m_workflow.id)));
    if (m_rule) {
        // Run stays unavailable while the rule is broken; the rule itself is said here, beside its control.
        const auto rule = m_model.optionRule();
        m_rule->setVisible(rule.has_value());
        ViewStyle::setTextIfChanged(m_rule, rule ? text(*rule) : QString());
    }
    if (m_caption) {
        ViewStyle::setTextIfChanged(m_caption, text(m_captionText));
        ViewStyle::useSecondaryColour(m_caption);
    }
    if (m_qualityGroup)
        syncQuality();
    if (m_form)
        syncForm();

    m_loading->setVisible(m_model.previewLoading());
    ViewStyle::setTextIfChanged(m_loadingText, text("Preparing previews…"));
    const auto& error = m_model.previewError();
    m_error->setVisible(error.has_value());
    if (error)
        ViewStyle::setTextIfChanged(m_errorText, text(utf8(*error)));
    ViewStyle::useSecondaryColour(m_errorText);
}

void PDFImageOptionsView::syncPicker()
{
    m_pickerLabel->setText(text(m_pickerTitle));
    m_picker->setAccessibleName(m_pickerLabel->text());
    const QSignalBlocker blocker(m_picker);
    for (std::size_t index = 0; index < m_choices.size(); ++index)
        m_picker->setItemText(static_cast<int>(index), text(m_choices[index].label));
    m_picker->setCurrentIndex(m_picker->findData(QVariant::fromValue(m_readPicker(m_model))));
}

void PDFImageOptionsView::syncQuality()
{
    // Converting shows the slider for the formats that have a quality only.
    const ImageFormat format = m_model.imageFormat();
    m_qualityGroup->setVisible(
        m_workflow.id != WorkflowID::convertImages || format == ImageFormat::jpeg || format == ImageFormat::heic);
    m_qualityLabel->setText(text("Quality"));
    m_quality->setAccessibleName(m_qualityLabel->text());
    const double quality = m_model.quality();
    {
        const QSignalBlocker blocker(m_quality);
        m_quality->setValue(qualityPosition(quality));
    }
    ViewStyle::setTextIfChanged(m_qualityCaption, text(qualityCaption(quality)));
    ViewStyle::useSecondaryColour(m_qualityCaption);
}

void PDFImageOptionsView::syncForm()
{
    const auto& fields = m_model.formFields();
    m_formHint->setVisible(fields.empty());
    ViewStyle::setTextIfChanged(
        m_formHint, text("Choose a PDF with editable text fields. Supported fields appear here."));
    ViewStyle::useSecondaryColour(m_formHint);

    // The rows are made again only when the fields change, so typing keeps its field and cursor.
    const bool sameFields = std::equal(fields.begin(), fields.end(), m_formRows.begin(), m_formRows.end(),
        [](const PDFFormField& field, const FormRow& row) { return field.name == row.name; });
    if (!sameFields) {
        for (auto& row : m_formRows) {
            delete row.title;
            delete row.field;
        }
        m_formRows.clear();
        for (const auto& field : fields) {
            const int line = static_cast<int>(m_formRows.size());
            auto* title = new QLabel(this);
            title->setObjectName(QStringLiteral("pdf.form.name"));
            // The name as the document stores it: plain text, never translated.
            title->setTextFormat(Qt::PlainText);
            title->setText(qText(field.name));
            title->setWordWrap(true);
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("pdf.form.field"));
            edit->setAccessibleName(title->text());
            title->setBuddy(edit);
            connect(edit, &QLineEdit::textEdited, this, [this, name = field.name](const QString& value) {
                auto values = m_model.formValues();
                values.insert_or_assign(name, utf8(value));
                m_model.setFormValues(std::move(values));
            });
            m_form->addWidget(title, line, 0);
            m_form->addWidget(edit, line, 1);
            m_formRows.push_back({field.name, title, edit});
        }
    }

    const auto& values = m_model.formValues();
    for (const auto& row : m_formRows) {
        const auto entry = values.find(row.name);
        const QString value = entry == values.end() ? QString() : qText(entry->second);
        if (row.field->text() != value) {
            const QSignalBlocker blocker(row.field);
            row.field->setText(value);
        }
    }
}

void PDFImageOptionsView::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    // The secondary texts carry colours made from the palette.
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}
