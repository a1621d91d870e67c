// Any text as a grid's filter: parsed or refused with DbError; a parsed
// filter is matched against a few cells, also through the column search.
#include "db/DbError.h"
#include "db/Filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QStringList columns{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级")};
    static const QStringList cells{QStringLiteral("2021001"), QStringLiteral("张三"), QStringLiteral("计算机2101"),
                                   QStringLiteral(""), QStringLiteral("a'b*c%[d]")};
    try {
        const std::vector<FilterTerm> terms = ParseFilter(text, columns);
        ColumnText column;
        for (const QString &cell : cells)
            column.append(cell);
        for (const FilterTerm &term : terms) {
            for (const QString &cell : cells)
                (void)term.pattern.matches(cell);
            if (term.pattern.searchesColumn())
                (void)term.pattern.matchingRows(column);
        }
        (void)LikePattern(FilterLiteral(text)).matches(text);
    } catch (const DbError &) {
    }
    return 0;
}
