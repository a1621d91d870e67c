#pragma once

#include <QString>
#include <QStringList>

// A statement whose quoted values are never pasted into the SQL that runs.
//
//   SqlStatement("select * from stud where 学号='%1'", {number})
//
// text() is what a user may be shown: each '%N' replaced by the value between
// single quotes, apostrophes doubled. preparedSql() is what the database runs:
// each '%N' replaced by a placeholder, the value bound.
class SqlStatement {
public:
    SqlStatement() = default;
    SqlStatement(const char *sql) : SqlStatement(QString::fromUtf8(sql)) {}
    SqlStatement(QString sql, QStringList values = {});

    QString text() const;
    QString preparedSql() const;
    QStringList boundValues() const;   // in placeholder order

    // SQL literal of a text value: 'it''s'
    static QString Quote(const QString &value);

private:
    template <typename ValueText>
    QString render(ValueText &&valueText) const;

    QString pattern_;
    QStringList values_;
};
