#pragma once

#include <QString>
#include <QStringView>
#include <cstdlib>
#include <memory>
#include <vector>

// The shown text of one column for every row, kept in one buffer so that a
// million rows cost a million offsets rather than a million strings. The
// buffer grows in place (realloc), so filling it never needs twice its size.
class ColumnText {
public:
    void reserve(std::size_t rows) { ends_.reserve(rows); }
    void append(QStringView text);
    // Text as the database hands it over, without a QString on the way.
    void appendUtf8(const char *utf8, qsizetype bytes);
    // Every row of `rows` after these.
    void appendRows(const ColumnText &rows);
    void replace(std::size_t row, QStringView text);
    QStringView at(std::size_t row) const
    {
        const quint32 begin = row == 0 ? 0 : ends_[row - 1];
        return QStringView(chars_.get() + begin, qsizetype(ends_[row] - begin));
    }
    std::size_t size() const { return ends_.size(); }

    // The whole buffer, every row's text one after the other; row r ends at end(r).
    QStringView chars() const { return QStringView(chars_.get(), size_); }
    quint32 end(std::size_t row) const { return ends_[row]; }

private:
    char16_t *room(qsizetype more);   // space for `more` further characters
    void endRow() { ends_.push_back(static_cast<quint32>(size_)); }

    struct Free {
        void operator()(char16_t *chars) const { std::free(chars); }
    };
    std::unique_ptr<char16_t[], Free> chars_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
    std::vector<quint32> ends_;
};
