#pragma once

#include "FuzzFile.h"
#include "exchange/Sheet.h"

// Small limits for a workbook, so that small inputs reach their checks.
ReadLimits SmallWorkbookLimits();

// Reads the input as a file through `read` with `limits`, looking for a
// heading row with 学号 and 姓名 on any sheet, and every cell of what comes
// back; FileError is a fine answer, anything else a finding.
using SheetReader = Sheet (*)(const QString &, const SheetChoice &, const Progress &, const ReadLimits &);
void ReadEveryCell(const uint8_t *data, size_t size, const char *suffix, SheetReader read, const ReadLimits &limits);
