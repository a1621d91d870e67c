#pragma once

#include "db/RowSource.h"

#include <memory>
#include <optional>

class QSqlDatabase;

// Reading SQLite straight through its C API, on the handle of Qt's SQLite
// driver: each cell's text goes into its column's buffer without a QVariant or
// QString per cell. The text is the same as DisplayText() gives for the value
// QSqlQuery would have read.
namespace SqliteRows {

// True when Qt's SQLite driver runs on the very SQLite library this program
// links (same loaded library, same version and source id). Only then may the
// program's sqlite3_* functions touch a handle the driver opened: two copies of
// SQLite on one file can corrupt it. Found out once per run, on the first call.
bool DriverSharesOurLibrary();

// Tests: answer DriverSharesOurLibrary() with `shares` (std::nullopt: look).
void SetDriverSharesOurLibraryForTesting(std::optional<bool> shares);

// The row source of the embedded engine: the C API when the driver shares our
// library, QSqlQuery otherwise.
std::unique_ptr<RowSource> Source();

} // namespace SqliteRows
