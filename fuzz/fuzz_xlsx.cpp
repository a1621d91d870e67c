// Any bytes as a .xlsx: the zip, the workbook's parts and sheets, the shared
// strings, the sheet scanner with its formulas and merged ranges, and the
// search for the heading row. Read or refused with FileError, never a crash.
#include "FuzzSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadEveryCell(data, size, ".xlsx", &ReadXlsx, SmallWorkbookLimits());
    return 0;
}
