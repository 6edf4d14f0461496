/*
 * Checks the search window through its named child widgets. listedIDs reads the ID held in each
 * result row's user-role data, and the tests compare those IDs with the catalog's own order or
 * with what a typed query lists.
 */
#include "SearchWindow.h"

#include "Catalog/Catalog.h"

#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {

QStringList listedIDs(const SearchWindow& window)
{
    auto* results = window.findChild<QListWidget*>(QStringLiteral("search.results"));
    QStringList ids;
    for (int row = 0; row < results->count(); ++row)
        ids << results->item(row)->data(Qt::UserRole).toString();
    return ids;
}

TEST(SearchWindow, listsWholeCatalogInOrderForEmptyField)
{
    SearchWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillet"));
    auto ids = listedIDs(window);
    ASSERT_EQ(ids.size(), 48);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i].toStdString(), Quillet::rawValue(Quillet::WorkflowCatalog::all()[static_cast<std::size_t>(i)].id));
}

TEST(SearchWindow, followsTheFieldAndListsRankedTasks)
{
    SearchWindow window;
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("search.field"));
    field->setText(QString::fromUtf8("combinar pdfs"));
    auto ids = listedIDs(window);
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.front(), QStringLiteral("pdf.merge"));

    // The new text replaces the earlier query. A query with no match gives an empty list, unlike
    // an empty field, which lists the whole catalog.
    field->setText(QStringLiteral("redact this pdf"));
    EXPECT_TRUE(listedIDs(window).isEmpty());
}

} // namespace
