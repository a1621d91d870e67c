#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// One row of a table as stored: its columns in table order and their values.
// An empty row stands for "none" (before an add, after a delete).
struct TableRow {
    QStringList columns;
    QVariantList values;
    bool isEmpty() const { return columns.isEmpty(); }
    QVariant value(const QString &column) const { return values.value(columns.indexOf(column)); }
};

// One row a write added (no `before`), changed, or deleted (no `after`).
struct ChangedRow {
    TableRow before;
    TableRow after;
};
