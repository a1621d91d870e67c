#pragma once

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <cstdlib>
#include <memory>
#include <vector>

// The shown text of one column for every row, kept in one buffer so that a
// million rows cost a million offsets rather than a million strings. While
// every character of the column fits in one byte (numbers, codes, semesters,
// Latin text) the buffer holds one byte per character; the first character
// beyond that widens it to UTF-16. A large buffer lives in its own memory
// mapping and grows by moving pages, never by copying the text: a grid that
// keeps receiving rows never stops for a copy of everything read so far.
class ColumnText {
public:
    ColumnText() = default;
    ColumnText(ColumnText &&other) noexcept { *this = std::move(other); }
    ColumnText &operator=(ColumnText &&other) noexcept;
    ~ColumnText();

    void reserve(std::size_t rows) { ends_.reserve(rows); }
    void append(QStringView text);
    // Text as the database hands it over, without a QString on the way.
    void appendUtf8(const char *utf8, qsizetype bytes);
    // Every row of `rows` after these.
    void appendRows(const ColumnText &rows);
    void replace(std::size_t row, QStringView text);

    // One row's text: Latin-1 or UTF-16, as the buffer holds it.
    QAnyStringView at(std::size_t row) const
    {
        const quint32 begin = row == 0 ? 0 : ends_[row - 1];
        const qsizetype size = qsizetype(ends_[row] - begin);
        if (wide_)
            return QStringView(wide() + begin, size);
        return QLatin1StringView(narrow() + begin, size);
    }
    std::size_t size() const { return ends_.size(); }

    // The whole buffer, every row's text one after the other; row r ends at end(r).
    QAnyStringView chars() const
    {
        if (wide_)
            return QStringView(wide(), size_);
        return QLatin1StringView(narrow(), size_);
    }
    quint32 end(std::size_t row) const { return ends_[row]; }

private:
    const char16_t *wide() const { return reinterpret_cast<const char16_t *>(bytes_); }
    const char *narrow() const { return bytes_; }
    void *room(qsizetype more);   // space for `more` further characters
    void widen();                 // from one byte to two per character
    void resize(std::size_t bytes);
    void release();
    void endRow() { ends_.push_back(static_cast<quint32>(size_)); }

    char *bytes_ = nullptr;
    std::size_t allocated_ = 0;   // bytes
    bool mapped_ = false;         // bytes_ is a memory mapping of allocated_ bytes
    bool wide_ = false;
    qsizetype size_ = 0;       // characters
    qsizetype capacity_ = 0;   // characters
    std::vector<quint32> ends_;
};
