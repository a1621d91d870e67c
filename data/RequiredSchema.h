#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// What the program needs of a database: the tables and the columns it reads
// and writes by name, and the rule of each number column. A file that lacks
// a table or column is refused when it is opened, before anything can write
// to it.
namespace RequiredSchema {

struct Table {
    QString name;
    QStringList columns;
};

const std::vector<Table> &Tables();

// Throws DbError (Kind::NotNumber, naming the column) when `column` of
// `table` is a number column and `text` is not a number it takes: a finite
// decimal number, and for 学分 not negative. Other columns take any text.
// Old files whose checks are weaker are covered by this as well.
void CheckValue(const QString &table, const QString &column, const QString &text);

} // namespace RequiredSchema
