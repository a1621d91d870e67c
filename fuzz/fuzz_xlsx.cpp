// Any bytes as a .xlsx: the zip, the workbook's parts, the shared strings
// and the sheet scanner. Read or refused with FileError, never a crash.
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadLimits limits;
    limits.maxCellChars = 256;
    limits.maxColumns = 16;
    limits.maxInflatedBytes = 1 << 20;
    limits.maxSharedChars = 4096;
    ReadEveryCell(data, size, ".xlsx", &ReadXlsx, limits);
    return 0;
}
