#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// The cells of one column of an imported file, in one UTF-16 buffer: a
// million rows cost a million offsets rather than a million strings, and a
// cell is a stable QStringView for the import's key tables.
class TextColumn {
public:
    void append(QStringView text)
    {
        chars_.append(text);
        ends_.push_back(chars_.size());
    }
    QStringView at(std::size_t row) const
    {
        const qsizetype begin = row == 0 ? 0 : ends_[row - 1];
        return QStringView(chars_).mid(begin, ends_[row] - begin);
    }
    std::size_t size() const { return ends_.size(); }

private:
    QString chars_;
    std::vector<qsizetype> ends_;
};
