#include "Workspace/WorkspaceResultCard.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/ElidedLabel.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace Quillet;

// One saved file: check mark, elided name and a button to show it. It holds its own copy of the
// path, because a row can be reused for a later result after the outputs it was made from are
// gone. The button's texts are set in syncRows().
class WorkspaceResultCard::Row : public QWidget
{
public:
    Row(const std::filesystem::path& file, AppModel& model, QWidget* parent) : QWidget(parent), file(file)
    {
        setObjectName(QStringLiteral("result.file"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 3, 0, 3);
        layout->setSpacing(6);
        layout->addWidget(ViewStyle::symbolLabel("checkmark.circle", Palette::green().resolved(palette()), 11, this));
        name = new ElidedLabel(this);
        name->setObjectName(QStringLiteral("result.fileName"));
        name->setFullText(QString::fromStdString(file.filename().string()));
        layout->addWidget(name, 1);
        reveal = new QPushButton(this);
        reveal->setObjectName(QStringLiteral("result.revealFile"));
        layout->addWidget(reveal);
        // `this->file` is the member; plain `file` would name the constructor's parameter, a
        // reference that may not outlive the call. The model is held by reference and must outlive
        // the row.
        connect(reveal, &QPushButton::clicked, this, [this, &model] { model.revealOutput(this->file); });
    }

    std::filesystem::path file;
    ElidedLabel* name;
    QPushButton* reveal;
};

// Members are initialised in the order the class declares them, so m_files must stay declared
// before m_filesLayout, which is built on it.
WorkspaceResultCard::WorkspaceResultCard(AppModel& model, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_title(new QLabel(this))
    , m_summary(new QLabel(this))
    , m_reveal(new QPushButton(this))
    , m_disclosure(new QToolButton(this))
    , m_files(new QWidget(this))
    , m_filesLayout(new QVBoxLayout(m_files))
{
    setObjectName(QStringLiteral("result.card"));
    auto* stack = contentLayout();
    stack->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(15);
    row->addWidget(ViewStyle::symbolLabel("checkmark.circle.fill", Palette::green().resolved(palette()), 28, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_title->setObjectName(QStringLiteral("result.success"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ViewStyle::pixelFont(font(), 18, QFont::DemiBold));
    texts->addWidget(m_title);
    m_summary->setObjectName(QStringLiteral("result.summary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(ViewStyle::pixelFont(font(), 12));
    m_summary->setWordWrap(true);
    texts->addWidget(m_summary);
    row->addLayout(texts, 1);
    m_reveal->setObjectName(QStringLiteral("result.reveal"));
    connect(m_reveal, &QPushButton::clicked, this, &WorkspaceResultCard::revealResult);
    row->addWidget(m_reveal);
    stack->addLayout(row);

    m_disclosure->setObjectName(QStringLiteral("result.outputs"));
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setFont(ViewStyle::pixelFont(font(), 10));
    connect(m_disclosure, &QToolButton::toggled, this, &WorkspaceResultCard::setExpanded);
    stack->addWidget(m_disclosure, 0, Qt::AlignLeft);
    m_filesLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLayout->setSpacing(0);
    stack->addWidget(m_files);

    collapse();
    sync();
}

// Gives "1 saved file", but "0 saved files" and "3 saved files".
std::string WorkspaceResultCard::savedFilesLabel(std::size_t count)
{
    return std::to_string(count) + " saved " + (count == 1 ? "file" : "files");
}

// setChecked(false) emits toggled only when the button was checked. The direct call covers the
// other case, such as the constructor's, where the arrow and the hidden list still have to be set.
void WorkspaceResultCard::collapse()
{
    m_disclosure->setChecked(false);
    setExpanded(false);
}

// Hides the container only; the rows stay and are kept up to date while the list is closed.
void WorkspaceResultCard::setExpanded(bool expanded)
{
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_files->setVisible(expanded);
}

void WorkspaceResultCard::revealResult()
{
    m_model.revealOutputs();
}

// Works without a result too: the summary is emptied, the count is 0 and the rows go.
void WorkspaceResultCard::sync()
{
    const auto& defaults = m_model.defaults();
    const auto& result = m_model.result();
    const bool partial = result && result->partiallySucceeded();
    m_title->setText(interfaceText(defaults, partial ? "Some files need attention." : "All done."));
    m_summary->setText(result ? interfaceText(defaults, result->summary) : QString());
    ViewStyle::useSecondaryColour(m_summary);
    m_reveal->setText(interfaceText(defaults, "Show in folder"));
    m_reveal->setAccessibleName(m_reveal->text());
    m_disclosure->setText(interfaceText(defaults, savedFilesLabel(result ? result->outputs.size() : 0)));
    m_disclosure->setAccessibleName(m_disclosure->text());
    syncRows();
}

// Removes rows first, then adds and orders. With rows for a and b and outputs b, c, the row for a
// is deleted, b keeps its widget at position 0 and c gets a new one at position 1.
void WorkspaceResultCard::syncRows()
{
    const auto& defaults = m_model.defaults();
    // Stands in for the outputs when there is no result, so that the loops need no case of their
    // own: nothing is wanted and each row is deleted.
    static const std::vector<std::filesystem::path> none;
    const auto& outputs = m_model.result() ? m_model.result()->outputs : none;

    const std::set<std::filesystem::path> wanted(outputs.begin(), outputs.end());
    for (auto entry = m_rows.begin(); entry != m_rows.end();) {
        if (wanted.contains(entry->first)) {
            ++entry;
        } else {
            // Deleting the widget also takes it out of its parent and layout; erase() then gives
            // the next entry.
            delete entry->second;
            entry = m_rows.erase(entry);
        }
    }
    int position = 0;
    for (const auto& file : outputs) {
        // For a new path operator[] adds a null pointer, and the reference lets the new row be
        // stored in that same entry.
        Row*& row = m_rows[file];
        if (!row)
            row = new Row(file, m_model, m_files);
        // Keeps the rows in the outputs' order without recreating them.
        m_filesLayout->removeWidget(row);
        m_filesLayout->insertWidget(position++, row);
        row->reveal->setText(interfaceText(defaults, "Reveal"));
        const std::string name = file.filename().string();
        // The buttons all read "Reveal", so the accessible name adds the file name to tell them
        // apart.
        row->reveal->setAccessibleName(interfaceText(defaults, "Reveal " + name));
    }
}
