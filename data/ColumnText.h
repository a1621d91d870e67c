#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// The shown text of one column for every row, kept in one buffer so that a
// million rows cost a million offsets rather than a million strings.
class ColumnText {
public:
    void reserve(std::size_t rows) { ends_.reserve(rows); }
    void append(QStringView text)
    {
        chars_.append(text);
        ends_.push_back(static_cast<quint32>(chars_.size()));
    }
    void replace(std::size_t row, QStringView text);
    QStringView at(std::size_t row) const
    {
        const quint32 begin = row == 0 ? 0 : ends_[row - 1];
        return QStringView(chars_).mid(begin, ends_[row] - begin);
    }
    std::size_t size() const { return ends_.size(); }
    std::size_t memoryBytes() const { return chars_.capacity() * sizeof(QChar) + ends_.capacity() * sizeof(quint32); }

private:
    QString chars_;
    std::vector<quint32> ends_;
};
