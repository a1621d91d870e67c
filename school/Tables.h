#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

// The one description of the school's tables: their columns in order, keys,
// number columns and the longest text an import takes. The check that a
// database is the program's, the rules of a write, the audit's keys, the
// import and the restore check all read it; a test compares each engine's
// schema with it.
struct ColumnDescription {
    QString name;
    bool key = false;          // part of the table's key
    bool required = false;     // an import refuses a row without it
    bool number = false;       // holds a number (a finite decimal)
    bool notNegative = false;  // a number that may not be negative
    int maxChars = 64;         // the longest text an import takes
    bool secret = false;       // never written to the audit trail (a password's hash)
};

struct TableDescription {
    QString name;
    QString title;      // "学生", for messages and captions
    std::vector<ColumnDescription> columns;   // key columns first, in table order
    bool audited = false;   // every write leaves an audit row

    QStringList columnNames() const;
    QStringList keyColumns() const;
    const ColumnDescription *column(const QString &name) const;
};

namespace Tables {

// users, stud, course and score: what every Varnok database holds.
const std::vector<TableDescription> &All();
// The table of that name, in any letter case; nullptr for another.
const TableDescription *Find(const QString &name);

// The decimal numbers a number column stores as numbers: [+-] digits [.
// digits] [e [+-] digits]; "0x10", "inf", "NaN" and blanks are not.
bool IsDecimal(QStringView text);

// True when `text` holds a character no key or name may hold: NUL and the
// other control characters (C0, C1), format characters such as the
// zero-width space or a direction mark, line and paragraph separators, and
// halves of a broken surrogate pair. Such a character is invisible, or cuts
// the text short, in every tool that shows it.
bool HasHiddenCharacter(QStringView text);

// What is wrong with `text` as a value of a text column: "含有控制字符或
// 不可见字符"; "" when the column takes it. Passwords are not text a user reads
// and are left alone. The one check of the windows' saves and the import.
QString TextFault(const ColumnDescription &column, QStringView text);

// What is wrong with `text` (no blanks around it) as a value of a number
// column: "不是数字", "超出范围", "不能为负数"; "" when the column takes it, or
// is no number column. The one check of the windows' saves, the import's
// preview and its write.
QString NumberFault(const ColumnDescription &column, QStringView text);

// Throws DbError (Kind::NotNumber, naming the column) when `column` of
// `table` is a number column and `text` (blanks around it ignored) is not a
// finite decimal it takes (for 学分, not negative), and DbError
// (Kind::Statement, naming the column) when a text column's `text` has a
// hidden character. Old files whose checks are weaker are covered as well.
void CheckValue(const QString &table, const QString &column, const QString &text);

} // namespace Tables
