#include "db/ColumnText.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace {

// From this size on a buffer is a mapping of its own, grown by mremap and
// given back whole when freed. Not lower for a batch: fresh mappings fault
// in every page again where warm heap pages serve the next batch (at 16 KB a
// full read of the largest list took half as long again).
constexpr std::size_t kBatchMapFrom = std::size_t(1) << 20;
// A kept buffer's pages are new whichever way it grows; mapped early, its
// growth leaves nothing behind in the heap.
constexpr std::size_t kKeptMapFrom = std::size_t(64) << 10;

std::size_t PageSize()
{
    static const auto size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

bool FitsOneByte(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

} // namespace

GrowingBuffer &GrowingBuffer::operator=(GrowingBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        allocated_ = std::exchange(other.allocated_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        use_ = other.use_;
    }
    return *this;
}

void GrowingBuffer::release()
{
    if (mapped_)
        munmap(bytes_, allocated_);
    else
        std::free(bytes_);
    bytes_ = nullptr;
    allocated_ = 0;
    mapped_ = false;
}

void GrowingBuffer::resize(std::size_t bytes)
{
    const std::size_t mapFrom = use_ == BufferUse::Kept ? kKeptMapFrom : kBatchMapFrom;
    if (bytes < mapFrom && !mapped_) {
        auto *grown = static_cast<char *>(std::realloc(bytes_, bytes));
        if (!grown)
            throw std::bad_alloc();
        bytes_ = grown;
        allocated_ = bytes;
        return;
    }
    const std::size_t page = PageSize();
    bytes = (bytes + page - 1) / page * page;
    void *grown = mapped_ ? mremap(bytes_, allocated_, bytes, MREMAP_MAYMOVE)
                          : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    if (!mapped_) {
        if (allocated_ > 0)
            std::memcpy(grown, bytes_, std::min(allocated_, bytes));   // once, from the heap
        std::free(bytes_);
    }
    bytes_ = static_cast<char *>(grown);
    allocated_ = bytes;
    mapped_ = true;
}

void GrowingBuffer::prepare(std::size_t from, std::size_t bytes) const
{
    const std::size_t page = PageSize();
    if (!mapped_ || bytes < 16 * page)
        return;
    const std::size_t first = (from + page - 1) / page * page;   // a page begun is already there
    const std::size_t end = std::min(from + bytes, allocated_) / page * page;
    if (end > first)
        madvise(bytes_ + first, end - first, MADV_POPULATE_WRITE);   // best effort: an older kernel just faults
}

RowEnds &RowEnds::operator=(RowEnds &&other) noexcept
{
    if (this != &other) {
        buffer_ = std::move(other.buffer_);
        size_ = std::exchange(other.size_, 0);
        varying_ = std::exchange(other.varying_, false);
        width_ = std::exchange(other.width_, 0);
    }
    return *this;
}

void RowEnds::reserve(std::size_t rows)
{
    if (varying_ && rows > capacity())
        buffer_.resize(rows * sizeof(quint32));
}

void RowEnds::reserveMore(std::size_t rows)
{
    if (varying_ && size_ + rows > capacity())
        reserve(std::max(size_ + rows, capacity() + capacity() / 2));
}

void RowEnds::spellOut()
{
    if (varying_)
        return;
    const std::size_t rows = std::max<std::size_t>(16, size_ + size_ / 2);
    if (rows > capacity())   // an emptied list keeps its memory
        buffer_.resize(rows * sizeof(quint32));
    buffer_.prepare(0, size_ * sizeof(quint32));
    quint32 *ends = offsets();
    for (std::size_t row = 0; row < size_; ++row)
        ends[row] = quint32((row + 1) * width_);
    varying_ = true;
}

void RowEnds::append(const RowEnds &rows, quint32 base)
{
    const std::size_t count = rows.size_;
    if (count == 0)
        return;
    // Rows of the same length as these (or the first rows here) stay without offsets.
    if (!varying_ && !rows.varying_ && (size_ == 0 || rows.width_ == width_) && base == quint32(size_ * width_)) {
        width_ = rows.width_;
        size_ += count;
        return;
    }
    // Grown by half again at a time: batch after batch must not grow the
    // offsets of every row before them each time.
    spellOut();
    reserveMore(count);
    buffer_.prepare(size_ * sizeof(quint32), count * sizeof(quint32));
    for (std::size_t row = 0; row < count; ++row)
        push_back(base + rows[row]);
}

void RowEnds::shift(std::size_t row, qint64 delta)
{
    if (delta == 0 || row >= size_)
        return;
    spellOut();
    quint32 *ends = offsets();
    for (std::size_t i = row; i < size_; ++i)
        ends[i] = quint32(qint64(ends[i]) + delta);
}

ColumnText &ColumnText::operator=(ColumnText &&other) noexcept
{
    if (this != &other) {
        text_ = std::move(other.text_);
        wide_ = std::exchange(other.wide_, false);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        ends_ = std::move(other.ends_);
    }
    return *this;
}

void ColumnText::clear()
{
    wide_ = false;
    size_ = 0;
    capacity_ = qsizetype(text_.allocated());   // one byte a character until a wider one comes
    ends_.clear();
}

void *ColumnText::room(qsizetype more)
{
    const qsizetype width = wide_ ? 2 : 1;
    if (size_ + more > capacity_) {
        const qsizetype capacity = std::max({size_ + more, capacity_ + capacity_ / 2, qsizetype(64)});
        text_.resize(std::size_t(capacity * width));
        capacity_ = qsizetype(text_.allocated()) / width;
    }
    return text_.data() + size_ * width;
}

void ColumnText::widen()
{
    if (wide_)
        return;
    // Two bytes for every character so far; an emptied batch that was wide
    // before may have the room already.
    if (text_.allocated() < std::size_t(std::max(size_, qsizetype(64))) * 2)
        text_.resize(std::size_t(std::max(capacity_, qsizetype(64)) * 2));
    capacity_ = qsizetype(text_.allocated()) / 2;
    // From the end backwards, so that no byte is overwritten before it is read.
    const auto *from = reinterpret_cast<const unsigned char *>(text_.data());
    auto *to = reinterpret_cast<char16_t *>(text_.data());
    for (qsizetype i = size_ - 1; i >= 0; --i)
        to[i] = from[i];
    wide_ = true;
}

void ColumnText::append(QStringView text)
{
    if (!wide_ && !FitsOneByte(text))
        widen();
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
    unsigned char seen = 0;
    for (qsizetype i = 0; i < bytes; ++i)
        seen |= static_cast<unsigned char>(utf8[i]);
    if (seen >= 0x80 && wide_) {
        // Straight into the buffer: UTF-8 never gives more characters than bytes.
        auto *out = reinterpret_cast<QChar *>(room(bytes));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        size_ += decoder.appendToBuffer(out, QByteArrayView(utf8, bytes)) - out;
        endRow();
        return;
    }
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
    if (rows.wide_)
        widen();
    if (rows.size_ > 0) {
        void *at = room(rows.size_);
        const auto bytes = std::size_t(rows.size_ * (wide_ ? 2 : 1));
        text_.prepare(std::size_t(static_cast<char *>(at) - text_.data()), bytes);
        if (wide_ == rows.wide_) {
            std::memcpy(at, rows.text_.data(), bytes);
        } else {
            auto *out = static_cast<char16_t *>(at);
            const auto *in = reinterpret_cast<const unsigned char *>(rows.text_.data());
            for (qsizetype i = 0; i < rows.size_; ++i)
                out[i] = in[i];
        }
    }
    const auto base = static_cast<quint32>(size_);
    size_ += rows.size_;
    ends_.append(rows.ends_, base);
}

void ColumnText::replace(std::size_t row, QStringView text)
{
    // Rare (a row written through its recordset): move the tail.
    if (!wide_ && !FitsOneByte(text))
        widen();
    const qsizetype width = wide_ ? 2 : 1;
    const quint32 begin = row == 0 ? 0 : ends_[row - 1];
    const qsizetype old = qsizetype(ends_[row] - begin);
    const qsizetype delta = text.size() - old;
    if (delta > 0)
        room(delta);
    char *chars = text_.data();
    std::memmove(chars + (begin + text.size()) * width, chars + (begin + old) * width,
                 std::size_t((size_ - begin - old) * width));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (wide_)
            reinterpret_cast<char16_t *>(chars)[begin + i] = text[i].unicode();
        else
            chars[begin + i] = char(text[i].unicode());
    }
    size_ += delta;
    ends_.shift(row, delta);
}
