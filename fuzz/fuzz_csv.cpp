// Any bytes as a .csv: read as a table or refused with FileError, never a
// crash, a leak or undefined behaviour.
#include "FuzzSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadLimits limits;
    limits.maxCellChars = 256;   // small limits reach their checks with small inputs
    limits.maxColumns = 16;
    ReadEveryCell(data, size, ".csv", &ReadCsv, limits);
    return 0;
}
