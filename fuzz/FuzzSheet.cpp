/*
 * Runs a sheet reader over a fuzz input and touches every cell, merge name and formula position it
 * returns. FileError is the only refusal caught; a formula position outside the sheet traps.
 */
#include "FuzzSheet.h"

ReadLimits SmallWorkbookLimits()
{
    ReadLimits limits;
    limits.maxCellChars = 256;
    limits.maxColumns = 16;
    // 1 << 20 allows one MiB of unpacked data.
    limits.maxInflatedBytes = 1 << 20;
    limits.maxSharedChars = 4096;
    limits.maxMerges = 64;
    return limits;
}

void ReadEveryCell(const uint8_t *data, size_t size, const char *suffix, SheetReader read, const ReadLimits &limits)
{
    try {
        const SheetChoice choice{{QStringLiteral("学号"), QStringLiteral("姓名")}, {}};
        const Sheet sheet = read(FuzzFile(data, size, suffix), choice, {}, limits);
        for (std::size_t row = 0; row < sheet.rowCount(); ++row) {
            for (int column = 0; column < int(sheet.columns.size()); ++column)
                (void)sheet.cell(row, column);
        }
        for (const CellRange &range : sheet.merges)
            (void)range.name();
        for (const auto &[row, column] : sheet.formulasWithoutResult) {
            // Row and column must lie below rowCount() and columns.size().
            if (row >= sheet.rowCount() || column < 0 || std::size_t(column) >= sheet.columns.size())
                __builtin_trap();   // a cell the sheet does not have
        }
    } catch (const FileError &) {
    }
}
