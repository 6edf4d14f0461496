/*
 * Filters the task catalog while the user types: each text change runs the ranked search again and
 * rebuilds the whole list. The constructor runs the same step once, so the list already matches
 * the empty field before any typing.
 */
#include "SearchWindow.h"

#include "Catalog/Catalog.h"
#include "Discovery/CatalogSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

SearchWindow::SearchWindow(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_results(new QListWidget(this))
{
    setWindowTitle(QStringLiteral("Quillet"));
    setObjectName(QStringLiteral("search.window"));
    resize(640, 720);

    m_field->setObjectName(QStringLiteral("search.field"));
    m_field->setPlaceholderText(QStringLiteral("Describe what you want to do"));
    m_field->setAccessibleName(QStringLiteral("Search tasks"));
    m_field->setClearButtonEnabled(true);
    m_results->setObjectName(QStringLiteral("search.results"));
    m_results->setAccessibleName(QStringLiteral("Tasks"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(m_results);

    connect(m_field, &QLineEdit::textChanged, this, &SearchWindow::sync);
    sync();
}

void SearchWindow::sync()
{
    // Kept in a local because the string view passed to the search points into these bytes.
    const QByteArray query = m_field->text().toUtf8();
    m_results->clear();
    for (const auto& match : Quillet::CatalogSearch::ranked(std::string_view(query.constData(), query.size()))) {
        const auto& definition = *match.definition;
        auto* item = new QListWidgetItem(QString::fromStdString(definition.title + " — " + definition.subtitle));
        // The row carries the task's raw id beside its visible text, so it can be tied to its task
        // without parsing the title.
        item->setData(Qt::UserRole, QString::fromUtf8(Quillet::rawValue(definition.id).data(),
                                                      static_cast<qsizetype>(Quillet::rawValue(definition.id).size())));
        m_results->addItem(item);
    }
}
