#include "ColumnText.h"

void ColumnText::replace(std::size_t row, QStringView text)
{
    // Rare (a row written through its recordset): rebuild the tail.
    const quint32 begin = row == 0 ? 0 : ends_[row - 1];
    const qint64 delta = qint64(text.size()) - qint64(ends_[row] - begin);
    chars_.replace(begin, ends_[row] - begin, text.toString());
    for (std::size_t i = row; i < ends_.size(); ++i)
        ends_[i] = quint32(qint64(ends_[i]) + delta);
}
