#pragma once

#include "db/Recordset.h"

#include <functional>

class QWidget;

// How a window's handler talks to the database: a failure becomes one short
// warning box, and the handler simply stops.

// Runs Module1::SqlText. When the database cannot be opened or the statement
// fails, warns and returns nullptr.
RecordsetPtr RunSqlText(QWidget *window);

// Runs a write on a recordset (AddNew / assign / Update, or Delete). When the
// database refuses it (a value that is not a number, a row changed or deleted
// meanwhile), warns and returns false: nothing was written.
bool TryWrite(QWidget *window, const std::function<void()> &write);
