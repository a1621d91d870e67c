#include "ColumnText.h"

#include <QStringDecoder>

#include <cstring>
#include <new>

char16_t *ColumnText::room(qsizetype more)
{
    if (size_ + more > capacity_) {
        const qsizetype capacity = std::max({size_ + more, capacity_ + capacity_ / 2, qsizetype(64)});
        auto *grown = static_cast<char16_t *>(std::realloc(chars_.get(), std::size_t(capacity) * sizeof(char16_t)));
        if (!grown)
            throw std::bad_alloc();
        chars_.release();
        chars_.reset(grown);
        capacity_ = capacity;
    }
    return chars_.get() + size_;
}

void ColumnText::append(QStringView text)
{
    if (!text.isEmpty()) {
        std::memcpy(room(text.size()), text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
        size_ += text.size();
    }
    endRow();
}

void ColumnText::appendUtf8(const char *utf8, qsizetype bytes)
{
    // Numbers, codes and semesters are plain ASCII: widened as they are
    // copied. Anything else is decoded into the same place.
    char16_t *out = room(bytes);   // UTF-8 never gives more characters than bytes
    unsigned char seen = 0;
    for (qsizetype i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        out[i] = byte;
        seen |= byte;
    }
    if (seen < 0x80) {
        size_ += bytes;
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = room(decoder.requiredSpace(bytes));
        const QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(utf8, bytes));
        size_ += end - reinterpret_cast<QChar *>(out);
    }
    endRow();
}

void ColumnText::replace(std::size_t row, QStringView text)
{
    // Rare (a row written through its recordset): move the tail.
    const quint32 begin = row == 0 ? 0 : ends_[row - 1];
    const qsizetype old = qsizetype(ends_[row] - begin);
    const qsizetype delta = text.size() - old;
    if (delta > 0)
        room(delta);
    char16_t *chars = chars_.get();
    std::memmove(chars + begin + text.size(), chars + begin + old, std::size_t(size_ - begin - old) * sizeof(char16_t));
    if (!text.isEmpty())
        std::memcpy(chars + begin, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    size_ += delta;
    for (std::size_t i = row; i < ends_.size(); ++i)
        ends_[i] = quint32(qint64(ends_[i]) + delta);
}

void ColumnText::appendRows(const ColumnText &rows)
{
    if (rows.size_ > 0)
        std::memcpy(room(rows.size_), rows.chars_.get(), std::size_t(rows.size_) * sizeof(char16_t));
    const auto base = static_cast<quint32>(size_);
    size_ += rows.size_;
    ends_.reserve(ends_.size() + rows.ends_.size());
    for (const quint32 end : rows.ends_)
        ends_.push_back(base + end);
}
