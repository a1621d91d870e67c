#pragma once

#include "db/Recordset.h"
#include "db/SqlStatement.h"

#include <QString>
#include <optional>

class QLineEdit;
class QWidget;

// What the three course windows do alike.
namespace Course {

// The look-up of one course by its number.
SqlStatement ByNumber(const QString &number);

// What the add and modify windows start from: the number, name and credits
// boxes, trimmed and required in that order, and the look-up of that number.
struct Entry {
    QString number;
    QString name;
    QString credits;
    RecordsetPtr found;   // the course with that number, or at end-of-file
};

// Nothing when a box is empty (its message shown, see FilledBoxes) or the
// look-up failed (RunSqlText warned). Module1::SqlText holds the look-up.
std::optional<Entry> ReadAndLookUp(QWidget *window, QLineEdit *number, QLineEdit *name, QLineEdit *credits);

} // namespace Course
