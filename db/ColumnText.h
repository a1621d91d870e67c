#pragma once

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// What a buffer is for, and so where its memory comes from. A reader's batch
// is filled, handed over, emptied and filled again: the heap's warm pages
// serve it best, up to 1 MB. A kept buffer (a grid's whole column) only
// grows while the window is open: from 64 KB on it is a mapping of its own,
// so that growing leaves no freed blocks behind in the heap.
enum class BufferUse { Batch, Kept };

// Memory that keeps its contents as it grows: small from the heap, larger
// (as its use says) a mapping of its own that grows by moving pages
// (mremap), never by copying what it holds.
class GrowingBuffer {
public:
    explicit GrowingBuffer(BufferUse use = BufferUse::Batch) : use_(use) {}
    GrowingBuffer(GrowingBuffer &&other) noexcept { *this = std::move(other); }
    GrowingBuffer &operator=(GrowingBuffer &&other) noexcept;
    ~GrowingBuffer() { release(); }

    char *data() const { return bytes_; }
    std::size_t allocated() const { return allocated_; }   // bytes
    // At least `bytes` bytes, the contents kept. Throws std::bad_alloc.
    void resize(std::size_t bytes);
    // Bytes [from, from + bytes) about to be written: a mapping's fresh pages
    // are made ready in one call rather than one fault a page.
    void prepare(std::size_t from, std::size_t bytes) const;
    void release();

private:
    char *bytes_ = nullptr;
    std::size_t allocated_ = 0;
    bool mapped_ = false;   // bytes_ is a memory mapping of allocated_ bytes
    BufferUse use_ = BufferUse::Batch;
};

// Where each row's text ends, one offset a row, grown like the text: a list
// of millions of rows never stops to copy every offset read so far. While
// every row has the same length (student numbers, course codes, semesters,
// dates) no offset is stored at all: row r ends at (r + 1) × that length. The
// first row of another length writes them out.
class RowEnds {
public:
    explicit RowEnds(BufferUse use = BufferUse::Batch) : buffer_(use) {}
    RowEnds(RowEnds &&other) noexcept { *this = std::move(other); }
    RowEnds &operator=(RowEnds &&other) noexcept;

    quint32 operator[](std::size_t row) const
    {
        return varying_ ? offsets()[row] : quint32((row + 1) * width_);
    }
    std::size_t size() const { return size_; }
    // Room for `rows` in all (nothing while the rows are of one length).
    void reserve(std::size_t rows);
    // Room for `rows` more, grown by half again at least.
    void reserveMore(std::size_t rows);
    void push_back(quint32 end)
    {
        if (!varying_) {
            if (size_ == 0)
                width_ = end;
            if (end == quint32((size_ + 1) * width_)) {
                ++size_;
                return;
            }
            spellOut();
        }
        if (size_ == capacity())
            reserveMore(std::max<std::size_t>(16, size_ / 2));
        offsets()[size_++] = end;
    }
    // No rows; the memory is kept for the next ones.
    void clear()
    {
        size_ = 0;
        varying_ = false;
        width_ = 0;
    }
    // Every row of `rows` after these, its ends moved on by `base`.
    void append(const RowEnds &rows, quint32 base);
    // The ends of `row` and every row after it moved by `delta` characters.
    void shift(std::size_t row, qint64 delta);

private:
    quint32 *offsets() const { return reinterpret_cast<quint32 *>(buffer_.data()); }
    std::size_t capacity() const { return buffer_.allocated() / sizeof(quint32); }
    void spellOut();   // every offset written, from here on kept one a row

    GrowingBuffer buffer_;
    std::size_t size_ = 0;
    bool varying_ = false;
    quint32 width_ = 0;   // the length of every row, while !varying_
};

// The shown text of one column for every row, kept in one buffer so that a
// million rows cost a million offsets rather than a million strings. While
// every character of the column fits in one byte (numbers, codes, semesters,
// Latin text) the buffer holds one byte per character; the first character
// beyond that widens it to UTF-16. A large buffer lives in its own memory
// mapping and grows by moving pages, never by copying the text: a grid that
// keeps receiving rows never stops for a copy of everything read so far.
class ColumnText {
public:
    explicit ColumnText(BufferUse use = BufferUse::Batch) : text_(use), ends_(use) {}
    ColumnText(ColumnText &&other) noexcept { *this = std::move(other); }
    ColumnText &operator=(ColumnText &&other) noexcept;

    void reserve(std::size_t rows) { ends_.reserve(rows); }
    // No rows; the memory is kept, to be filled again.
    void clear();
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
    const char16_t *wide() const { return reinterpret_cast<const char16_t *>(text_.data()); }
    const char *narrow() const { return text_.data(); }
    void *room(qsizetype more);   // space for `more` further characters
    void widen();                 // from one byte to two per character
    void endRow() { ends_.push_back(static_cast<quint32>(size_)); }

    GrowingBuffer text_;
    bool wide_ = false;
    qsizetype size_ = 0;       // characters
    qsizetype capacity_ = 0;   // characters
    RowEnds ends_;
};
