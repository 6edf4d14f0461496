#include "Workspace/MediaFileTextOptionsView.h"

#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"
#include "Workspace/FilePlanView.h"
#include "Workspace/LocaleNumberField.h"

#include "Catalog/OptionBounds.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Quillet;

namespace {

constexpr double hintSize = 13;
constexpr double captionSize = 10;
constexpr double calloutSize = 12;

constexpr std::string_view readyHint = "These settings are ready to use. Review the limitations below before running.";

template <typename Enumeration> int tagOf(Enumeration value)
{
    return static_cast<int>(value);
}

} // namespace

MediaFileTextOptionsView::MediaFileTextOptionsView(AppModel& model, const WorkflowDefinition& workflow, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_workflow(workflow)
    , m_heading(new Eyebrow("02 · Make it yours", interfaceTranslator(model.defaults()), this))
{
    setObjectName(QStringLiteral("extended.card"));
    auto* stack = contentLayout();
    stack->setSpacing(16);
    stack->addWidget(m_heading);
    buildControls();
    if (workflow.id == WorkflowID::renameFiles || workflow.id == WorkflowID::organizeFiles) {
        m_plan = new FilePlanView(model, this);
        stack->addWidget(m_plan);
    }

    for (auto signal : {&AppModel::optionsChanged, &AppModel::isRunningChanged})
        connect(&model, signal, this, &MediaFileTextOptionsView::sync);
    connect(&model.defaults(), &UserDefaults::changed, this, &MediaFileTextOptionsView::sync);
    sync();
}

QString MediaFileTextOptionsView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

QString MediaFileTextOptionsView::decibelText(double decibels)
{
    return QString::asprintf("%.0f", decibels) + QStringLiteral(" dB");
}

std::string MediaFileTextOptionsView::frameLabel(qint64 count)
{
    return std::to_string(count) + " evenly spaced frames";
}

void MediaFileTextOptionsView::sync()
{
    setEnabled(!m_model.isRunning());
    m_heading->refresh();
    for (const auto& syncControl : m_syncs)
        syncControl();
    if (m_plan)
        m_plan->sync();
}

void MediaFileTextOptionsView::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    // The secondary texts carry colours made from the palette: made again once a new one reached every child.
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}

// Building blocks

QBoxLayout* MediaFileTextOptionsView::row()
{
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    contentLayout()->addLayout(line);
    return line;
}

QLabel* MediaFileTextOptionsView::addText(const char* name, std::string_view english, double size, bool secondary)
{
    auto* label = ViewStyle::plainLabel(QString::fromLatin1(name), this);
    label->setFont(ViewStyle::pixelFont(font(), size));
    label->setWordWrap(true);
    contentLayout()->addWidget(label);
    m_syncs.push_back([this, label, english, secondary] {
        ViewStyle::setTextIfChanged(label, text(english));
        if (secondary)
            ViewStyle::useSecondaryColour(label);
    });
    return label;
}

void MediaFileTextOptionsView::addRule()
{
    auto* label = ViewStyle::plainLabel(QStringLiteral("extended.rule"), this);
    label->setFont(ViewStyle::pixelFont(font(), captionSize));
    label->setWordWrap(true);
    label->hide();
    contentLayout()->addWidget(label);
    // Run stays unavailable while the rule is broken; the rule itself is said here, under its fields.
    m_syncs.push_back([this, label] {
        const auto rule = m_model.optionRule();
        label->setVisible(rule.has_value());
        ViewStyle::setTextIfChanged(label, rule ? text(*rule) : QString());
    });
}

QLabel* MediaFileTextOptionsView::titleFor(QWidget* control, std::string_view english, QWidget* parent)
{
    auto* title = ViewStyle::plainLabel(QString(), parent ? parent : this);
    title->setBuddy(control);
    m_syncs.push_back([this, title, control, english] {
        ViewStyle::setTextIfChanged(title, text(english));
        control->setAccessibleName(title->text());
    });
    return title;
}

void MediaFileTextOptionsView::addTitledRow(std::vector<std::pair<QWidget*, std::string_view>> controls, bool fill)
{
    // Titled rows that follow one another share a grid, so their titles and fields line up.
    QVBoxLayout* stack = contentLayout();
    if (!m_form || stack->itemAt(stack->count() - 1)->layout() != m_form) {
        m_form = new QGridLayout;
        m_form->setHorizontalSpacing(8);
        m_form->setVerticalSpacing(stack->spacing());
        m_form->setColumnStretch(1, 1);
        m_form->setColumnStretch(3, 1);
        m_formRows = 0;
        stack->addLayout(m_form);
    }
    const int line = m_formRows++;
    if (controls.size() == 1) {
        const auto& [control, title] = controls.front();
        m_form->addWidget(titleFor(control, title), line, 0);
        m_form->addWidget(control, line, 1, 1, 3, fill ? Qt::Alignment() : Qt::AlignLeft);
        return;
    }
    int column = 0;
    for (const auto& [control, title] : controls) {
        m_form->addWidget(titleFor(control, title), line, column++);
        m_form->addWidget(control, line, column++);
    }
}

void MediaFileTextOptionsView::addPicker(const char* name,
    std::string_view title,
    std::vector<Choice> choices,
    std::function<int()> current,
    std::function<void(int)> choose)
{
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& choice : choices)
        box->addItem(QString(), choice.tag);
    // Only the user's choice writes the model; showing the model's value does not.
    connect(box, &QComboBox::activated, this, [box, choose = std::move(choose)](int index) {
        if (index >= 0)
            choose(box->itemData(index).toInt());
    });
    addTitledRow({{box, title}}, false);
    m_syncs.push_back([this, box, choices = std::move(choices), current = std::move(current)] {
        const QSignalBlocker blocker(box);
        for (int index = 0; index < box->count(); ++index)
            box->setItemText(index, text(choices[static_cast<std::size_t>(index)].text));
        box->setCurrentIndex(box->findData(current()));
    });
}

QLineEdit* MediaFileTextOptionsView::renameField(const char* name, std::string RenameOptions::*member)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    // Each keystroke writes the whole record with this one member changed; the model plans again.
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& typed) {
        RenameOptions settings = m_model.renameSettings();
        settings.*member = utf8(typed);
        m_model.setRenameSettings(std::move(settings));
    });
    m_syncs.push_back([this, field, member] {
        const QString wanted = qText(m_model.renameSettings().*member);
        if (field->text() != wanted)
            field->setText(wanted);
    });
    return field;
}

QCheckBox* MediaFileTextOptionsView::renameToggle(const char* name, std::string_view title, bool RenameOptions::*member)
{
    auto* toggle = new QCheckBox(this);
    toggle->setObjectName(QString::fromLatin1(name));
    connect(toggle, &QCheckBox::toggled, this, [this, member](bool on) {
        RenameOptions settings = m_model.renameSettings();
        settings.*member = on;
        m_model.setRenameSettings(std::move(settings));
    });
    contentLayout()->addWidget(toggle);
    m_syncs.push_back([this, toggle, title, member] {
        const QString label = text(title);
        if (toggle->accessibleName() != label) {
            toggle->setText(ViewStyle::literalText(label));
            toggle->setAccessibleName(label);
        }
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(m_model.renameSettings().*member);
    });
    return toggle;
}

void MediaFileTextOptionsView::addTrimField(const char* name,
    std::string_view title,
    std::function<double()> current,
    std::function<void(double)> write)
{
    auto* field = new LocaleNumberField(this);
    field->setObjectName(QString::fromLatin1(name));
    field->setMaximumWidth(140);
    connect(field, &LocaleNumberField::edited, this, std::move(write));
    addTitledRow({{field, title}}, false);
    m_syncs.push_back([field, current = std::move(current)] { field->showValue(current()); });
}

// The task's controls

void MediaFileTextOptionsView::buildControls()
{
    AppModel& model = m_model;
    switch (m_workflow.id) {
    case WorkflowID::transcodeVideo:
        addPicker(
            "extended.videoQuality", "Video quality",
            {{tagOf(VideoQuality::compact), "Compact · more quality loss"},
                {tagOf(VideoQuality::balanced), "Balanced · everyday sharing"},
                {tagOf(VideoQuality::highest), "Highest · more storage"}},
            [&model] { return tagOf(model.videoQuality()); },
            [&model](int tag) { model.setVideoQuality(static_cast<VideoQuality>(tag)); });
        return;
    case WorkflowID::resizeVideo:
        addPicker(
            "extended.videoHeight", "Resolution limit", {{480, "480p"}, {720, "720p"}, {1080, "1080p"}},
            [&model] { return static_cast<int>(model.videoHeight()); },
            [&model](int height) { model.setVideoHeight(height); });
        return;
    case WorkflowID::trimMedia:
        addTrimField(
            "media.start", "Start (seconds)", [&model] { return model.trimStart(); },
            [&model](double seconds) { model.setTrimStart(seconds); });
        addTrimField(
            "media.end", "End (seconds)", [&model] { return model.trimEnd(); },
            [&model](double seconds) { model.setTrimEnd(seconds); });
        addRule();
        addText("extended.caption", "The end must be within every selected recording.", captionSize, true);
        return;
    case WorkflowID::convertAudio:
        addPicker(
            "extended.audioFormat", "Audio format",
            {{tagOf(AudioFormat::m4a), "M4A · compact AAC"}, {tagOf(AudioFormat::wav), "WAV · uncompressed PCM"}},
            [&model] { return tagOf(model.audioFormat()); },
            [&model](int tag) { model.setAudioFormat(static_cast<AudioFormat>(tag)); });
        return;
    case WorkflowID::exportFrames:
        buildFrames();
        return;
    case WorkflowID::mergeAudio:
        addText("extended.hint",
            "Use the arrows to arrange your audio files. Sample rate and channel count must match.", hintSize, false);
        return;
    case WorkflowID::adjustLoudness:
        buildLoudness();
        return;
    case WorkflowID::renameFiles:
        buildRename();
        return;
    case WorkflowID::organizeFiles:
        addPicker(
            "extended.organizationRule", "Group copies by",
            {{tagOf(OrganizationRule::fileType), "File extension"},
                {tagOf(OrganizationRule::modifiedMonth), "Modification month"}},
            [&model] { return tagOf(model.organizationRule()); },
            [&model](int tag) { model.setOrganizationRule(static_cast<OrganizationRule>(tag)); });
        addText("extended.caption",
            "Month reflects when the file was modified, which may differ from an invoice date printed inside it.",
            captionSize, true);
        return;
    case WorkflowID::folderSizes:
        addText(
            "extended.hint", "Choose one folder. Quillet reports visible files only, largest first.", hintSize, false);
        return;
    case WorkflowID::verifyChecksums:
        addText("extended.hint",
            "Add one .sha256.json manifest and the files it lists. Quillet reports matches, changes, missing files "
            "and extras.",
            hintSize, false);
        return;
    case WorkflowID::textDiff:
        addText("extended.hint", "Choose exactly two UTF-8 files. Use the arrows to put the older version first.",
            hintSize, false);
        return;
    case WorkflowID::qrCodes:
        buildQRCodes();
        return;
    case WorkflowID::checksum:
    case WorkflowID::removeAudio:
    case WorkflowID::extractAudio:
    case WorkflowID::createZIP:
    case WorkflowID::extractZIP:
    case WorkflowID::findDuplicates:
    case WorkflowID::inspectFiles:
    case WorkflowID::imageOCR:
    case WorkflowID::textCleanup:
    case WorkflowID::renderTextPDF:
    default:
        // Nothing to set; the tasks of the other categories never get this card.
        addText("extended.hint", readyHint, calloutSize, true);
        return;
    }
}

void MediaFileTextOptionsView::buildFrames()
{
    // A stepper: the spin box shows the whole label, its count first, and steps through the range.
    auto* frames = new QSpinBox(this);
    frames->setObjectName(QStringLiteral("extended.frameCount"));
    frames->setRange(
        static_cast<int>(OptionBounds::frameCount.minimum), static_cast<int>(OptionBounds::frameCount.maximum));
    frames->setSingleStep(1);
    frames->setGroupSeparatorShown(false);
    connect(frames, &QSpinBox::valueChanged, this, [this](int count) { m_model.setFrameCount(count); });
    auto* line = row();
    line->addWidget(frames);
    line->addStretch(1);
    m_syncs.push_back([this, frames] {
        const qint64 count = m_model.frameCount();
        const QString label = text(frameLabel(count));
        // The label's own words, which follow the count, become the box's suffix.
        const QString digits = QString::number(count);
        const QString suffix = label.startsWith(digits) ? label.mid(digits.size()) : QLatin1Char(' ') + label;
        const QSignalBlocker blocker(frames);
        if (frames->suffix() != suffix)
            frames->setSuffix(suffix);
        frames->setValue(static_cast<int>(
            std::clamp<qint64>(count, OptionBounds::frameCount.minimum, OptionBounds::frameCount.maximum)));
        frames->setAccessibleName(label);
    });
}

void MediaFileTextOptionsView::buildLoudness()
{
    auto* line = row();
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("extended.decibels"));
    slider->setRange(static_cast<int>(OptionBounds::loudnessDecibels.minimum),
        static_cast<int>(OptionBounds::loudnessDecibels.maximum));
    slider->setSingleStep(1);
    slider->setPageStep(6);
    auto* title = ViewStyle::plainLabel(QStringLiteral("extended.volumeTitle"), this);
    line->addWidget(title);
    line->addStretch(1);
    auto* value = ViewStyle::plainLabel(QStringLiteral("extended.decibelValue"), this);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for the widest value, so the row keeps still while the slider moves.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(
        decibelText(static_cast<double>(OptionBounds::loudnessDecibels.minimum))));
    line->addWidget(value);
    contentLayout()->addWidget(slider);
    connect(slider, &QSlider::valueChanged, this, [this](int decibels) { m_model.setDecibels(decibels); });
    addText("extended.caption", "Negative values make audio quieter. Raising the volume can clip loud passages.",
        captionSize, true);
    m_syncs.push_back([this, title, value, slider] {
        ViewStyle::setTextIfChanged(title, text("Volume adjustment"));
        const double decibels = m_model.decibels();
        ViewStyle::setTextIfChanged(value, decibelText(decibels));
        slider->setAccessibleName(text("Volume adjustment in decibels"));
        const QSignalBlocker blocker(slider);
        slider->setValue(static_cast<int>(std::lround(std::clamp<double>(std::isfinite(decibels) ? decibels : 0,
            static_cast<double>(OptionBounds::loudnessDecibels.minimum),
            static_cast<double>(OptionBounds::loudnessDecibels.maximum)))));
    });
}

void MediaFileTextOptionsView::buildRename()
{
    for (const auto& [name, title, member] : {
             std::tuple{"extended.prefix", std::string_view("Prefix"), &RenameOptions::prefix},
             std::tuple{"extended.suffix", std::string_view("Suffix"), &RenameOptions::suffix},
         }) {
        addTitledRow({{renameField(name, member), title}}, true);
    }
    auto* find = renameField("extended.find", &RenameOptions::find);
    auto* replacement = renameField("extended.replacement", &RenameOptions::replacement);
    addTitledRow({{find, "Find"}, {replacement, "Replace with"}}, true);
    addRule();
    renameToggle("extended.sequence", "Add sequence numbers", &RenameOptions::sequence);
    renameToggle("extended.includeDate", "Include modification date", &RenameOptions::includeDate);
    AppModel& model = m_model;
    addPicker(
        "extended.letterCase", "Letter case",
        {{tagOf(NameCase::unchanged), "Keep original case"}, {tagOf(NameCase::lowercase), "lowercase"},
            {tagOf(NameCase::uppercase), "UPPERCASE"}},
        [&model] { return tagOf(model.renameSettings().letterCase); },
        [&model](int tag) {
            RenameOptions settings = model.renameSettings();
            settings.letterCase = static_cast<NameCase>(tag);
            model.setRenameSettings(std::move(settings));
        });
}

void MediaFileTextOptionsView::buildQRCodes()
{
    auto* question = addText("extended.qrQuestion", "What would you like to do?", hintSize, false);
    question->setWordWrap(false);

    // A segmented control: two exclusive buttons side by side, named as a group by the question.
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("extended.qrMode"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    auto* generate = new QPushButton(segments);
    generate->setObjectName(QStringLiteral("extended.qrGenerate"));
    auto* read = new QPushButton(segments);
    read->setObjectName(QStringLiteral("extended.qrRead"));
    for (auto* segment : {generate, read}) {
        segment->setCheckable(true);
        group->addButton(segment);
        segmentRow->addWidget(segment);
    }
    connect(read, &QPushButton::toggled, this, [this](bool reading) { m_model.setQrReading(reading); });
    auto* line = row();
    line->addWidget(segments);
    line->addStretch(1);

    // Generating: the message, growing with its lines between the least and the most shown.
    auto* generating = new QWidget(this);
    generating->setObjectName(QStringLiteral("extended.qrGenerating"));
    auto* generatingStack = new QVBoxLayout(generating);
    generatingStack->setContentsMargins(0, 0, 0, 0);
    generatingStack->setSpacing(16);
    auto* message = new QPlainTextEdit(generating);
    message->setObjectName(QStringLiteral("qr.message"));
    message->setTabChangesFocus(true);
    const auto fitHeight = [message] {
        const int lines
            = std::clamp(static_cast<int>(std::ceil(message->document()->documentLayout()->documentSize().height())),
                messageMinimumLines, messageMaximumLines);
        const int margins
            = static_cast<int>(std::ceil(2 * message->document()->documentMargin())) + 2 * message->frameWidth();
        message->setFixedHeight(lines * message->fontMetrics().lineSpacing() + margins);
    };
    connect(
        message->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, message, fitHeight);
    fitHeight();
    connect(message, &QPlainTextEdit::textChanged, this, [this, message] {
        if (message->toPlainText() != m_model.qrText())
            m_model.setQrText(message->toPlainText());
    });
    // The title sits close above its field.
    auto* titled = new QVBoxLayout;
    titled->setSpacing(6);
    titled->addWidget(titleFor(message, "QR message or link", generating));
    titled->addWidget(message);
    generatingStack->addLayout(titled);
    auto* caption = ViewStyle::plainLabel(QStringLiteral("extended.caption"), generating);
    caption->setFont(ViewStyle::pixelFont(font(), captionSize));
    caption->setWordWrap(true);
    generatingStack->addWidget(caption);
    contentLayout()->addWidget(generating);

    m_syncs.push_back([this, segments, generate, read, generating, message, caption] {
        const bool reading = m_model.qrReading();
        generate->setText(ViewStyle::literalText(text("Generate a QR code")));
        read->setText(ViewStyle::literalText(text("Read a QR code image")));
        segments->setAccessibleName(text("What would you like to do?"));
        {
            const QSignalBlocker generateBlocker(generate);
            const QSignalBlocker readBlocker(read);
            // The exclusive group unchecks the other one.
            (reading ? read : generate)->setChecked(true);
        }
        generating->setVisible(!reading);
        if (message->toPlainText() != m_model.qrText()) {
            const QSignalBlocker blocker(message);
            message->setPlainText(m_model.qrText());
        }
        ViewStyle::setTextIfChanged(caption, text("No input file needed. Choose a destination, then run."));
        ViewStyle::useSecondaryColour(caption);
    });
}
