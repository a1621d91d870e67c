/*
 * Stores one column's text for all rows in a single growing buffer plus a vector of end offsets:
 * row r runs from end(r-1) to end(r). The buffer holds one byte per character while every
 * character is below 0x100. It is widened once to two bytes per character when one is not. Each
 * append writes the text and then records the new end.
 */
#include "ColumnText.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// True when every unit is below 0x100, the range the one-byte form can hold.
bool FitsOneByte(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

} // namespace

// Capacity counts characters, and the width turns it into bytes.
void *ColumnText::room(qsizetype more)
{
    const qsizetype width = wide_ ? 2 : 1;
    if (size_ + more > capacity_) {
        // Takes the largest of the need, one and a half times the capacity, and 64; at size 90,
        // capacity 100 and 20 more, that is 150.
        const qsizetype capacity = std::max({size_ + more, capacity_ + capacity_ / 2, qsizetype(64)});
        auto *grown = static_cast<char *>(std::realloc(bytes_.get(), std::size_t(capacity * width)));
        if (!grown)
            throw std::bad_alloc();
        (void)bytes_.release();
        // The old block was released before this reset because realloc has already freed or moved
        // it; resetting without the release would free it twice.
        bytes_.reset(grown);
        capacity_ = capacity;
    }
    return bytes_.get() + size_ * width;
}

void ColumnText::widen()
{
    if (wide_)
        return;
    // Capacity stays in characters, so widening doubles the bytes without changing how many
    // characters fit.
    const qsizetype capacity = std::max(capacity_, qsizetype(64));
    auto *grown = static_cast<char *>(std::realloc(bytes_.get(), std::size_t(capacity * 2)));
    if (!grown)
        throw std::bad_alloc();
    (void)bytes_.release();
    bytes_.reset(grown);
    capacity_ = capacity;
    // From the end backwards, so that no byte is overwritten before it is read.
    const auto *from = reinterpret_cast<const unsigned char *>(grown);
    auto *to = reinterpret_cast<char16_t *>(grown);
    for (qsizetype i = size_ - 1; i >= 0; --i)
        to[i] = from[i];
    wide_ = true;
}

void ColumnText::append(QStringView text)
{
    if (!wide_ && !FitsOneByte(text))
        widen();
    // Empty text still ends a row, so an empty cell is a row of length zero.
    if (!text.isEmpty()) {
        void *at = room(text.size());
        if (wide_) {
            std::memcpy(at, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
        } else {
            auto *out = static_cast<char *>(at);
            for (qsizetype i = 0; i < text.size(); ++i)
                out[i] = char(text[i].unicode());
        }
        size_ += text.size();
    }
    endRow();
}

void ColumnText::appendUtf8(const char *utf8, qsizetype bytes)
{
    // ORing every byte finds any byte with its top bit set; pure ASCII such as "A1" stays below
    // 0x80.
    unsigned char seen = 0;
    for (qsizetype i = 0; i < bytes; ++i)
        seen |= static_cast<unsigned char>(utf8[i]);
    if (seen >= 0x80) {
        // Decoded first; append() then keeps it in one byte per character if it can.
        QVarLengthArray<char16_t, 256> decoded(bytes);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(decoded.data()), QByteArrayView(utf8, bytes));
        append(QStringView(decoded.data(), end - reinterpret_cast<QChar *>(decoded.data())));
        return;
    }
    // Numbers, codes and semesters are plain ASCII: copied as they are, or
    // widened as they are copied.
    void *at = room(bytes);
    if (wide_) {
        auto *out = static_cast<char16_t *>(at);
        for (qsizetype i = 0; i < bytes; ++i)
            out[i] = static_cast<unsigned char>(utf8[i]);
    } else if (bytes > 0) {
        std::memcpy(at, utf8, std::size_t(bytes));
    }
    size_ += bytes;
    endRow();
}

void ColumnText::appendRows(const ColumnText &rows)
{
    // Wide incoming rows widen this buffer first; narrow rows copied into a wide buffer become one
    // unit per byte.
    if (rows.wide_)
        widen();
    if (rows.size_ > 0) {
        void *at = room(rows.size_);
        if (wide_ == rows.wide_) {
            std::memcpy(at, rows.bytes_.get(), std::size_t(rows.size_ * (wide_ ? 2 : 1)));
        } else {
            auto *out = static_cast<char16_t *>(at);
            const auto *in = reinterpret_cast<const unsigned char *>(rows.bytes_.get());
            for (qsizetype i = 0; i < rows.size_; ++i)
                out[i] = in[i];
        }
    }
    // Incoming ends are shifted by the size before the append; at base 10, incoming ends 3 and 5
    // become 13 and 15.
    const auto base = static_cast<quint32>(size_);
    size_ += rows.size_;
    // Grown by half again at a time: batch after batch must not copy the
    // offsets of every row before them each time.
    if (const std::size_t needed = ends_.size() + rows.ends_.size(); needed > ends_.capacity())
        ends_.reserve(std::max(needed, ends_.capacity() + ends_.capacity() / 2));
    for (const quint32 end : rows.ends_)
        ends_.push_back(base + end);
}

void ColumnText::replace(std::size_t row, QStringView text)
{
    // Rare (a row written through its recordset): move the tail.
    if (!wide_ && !FitsOneByte(text))
        widen();
    const qsizetype width = wide_ ? 2 : 1;
    const quint32 begin = row == 0 ? 0 : ends_[row - 1];
    const qsizetype old = qsizetype(ends_[row] - begin);
    // delta is negative when the new text is shorter, and the tail then moves left.
    const qsizetype delta = text.size() - old;
    if (delta > 0)
        room(delta);
    char *chars = bytes_.get();
    // The tail moves to its new place before the text is written, so replacing "ab" with "abcd"
    // shifts every later character right by two.
    std::memmove(chars + (begin + text.size()) * width, chars + (begin + old) * width,
                 std::size_t((size_ - begin - old) * width));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (wide_)
            reinterpret_cast<char16_t *>(chars)[begin + i] = text[i].unicode();
        else
            chars[begin + i] = char(text[i].unicode());
    }
    size_ += delta;
    // This row's end and each later end move by delta, since every one of them follows the changed
    // text.
    for (std::size_t i = row; i < ends_.size(); ++i)
        ends_[i] = quint32(qint64(ends_[i]) + delta);
}
