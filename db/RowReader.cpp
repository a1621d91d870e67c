#include "db/RowReader.h"

#include "db/DbError.h"
#include "db/RowSource.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_batchRowsForTesting{0};

// The first batch fills a screen and gives the grid rows enough to fit its
// columns; later ones go over every so often, so that the window's thread
// spends a moment on each and the count it shows keeps moving.
constexpr int kFirstBatch = kFirstRowsShown;
constexpr int kLargestBatch = 16384;
constexpr qint64 kBatchMilliseconds = 25;
// Batches waiting for the window's thread; the reader waits beyond this, so
// that a busy window never has the whole table queued up twice.
constexpr std::size_t kMostWaiting = 2;
// How long closing waits for a cancelled read to end before leaving it.
constexpr int kLongestCloseWait = 50;

} // namespace

struct RowReader::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> cancel{false};

    // Guarded by mutex.
    bool hasColumns = false;
    bool columnsTaken = false;
    QStringList columns;
    std::deque<std::vector<ColumnText>> batches;
    std::vector<std::vector<ColumnText>> emptied;   // given back, to be filled again
    bool finished = false;
    QString error;
    bool posted = false;
    RowReader *owner = nullptr;   // null once the reader is gone: nothing more is posted
    bool threadDone = false;      // the reading thread has nothing left to do

    std::thread thread;
};

namespace {

// The reading thread's side: fills a batch, hands it over when it is due.
class BatchSink : public RowSink {
public:
    BatchSink(std::mutex &mutex, std::condition_variable &changed, const std::atomic<bool> &cancel,
              std::function<void(std::unique_lock<std::mutex> &)> handOver,
              std::function<void(const QStringList &)> start)
        : mutex_(mutex), changed_(changed), cancel_(cancel), handOver_(std::move(handOver)), start_(std::move(start))
    {
        sinceHandOver_.start();
    }

    void Start(const QStringList &columns) override
    {
        batch_.resize(std::size_t(columns.size()));
        start_(columns);
    }
    ColumnText &Column(int i) override { return batch_[std::size_t(i)]; }
    bool Cancelled() const override { return cancel_.load(std::memory_order_relaxed); }

    bool EndRow() override
    {
        ++rows_;
        const int fixed = g_batchRowsForTesting.load(std::memory_order_relaxed);
        const bool due = first_ ? rows_ >= kFirstBatch
            : fixed > 0         ? rows_ >= fixed
                                : rows_ >= kLargestBatch
                    || ((rows_ & 255) == 0 && sinceHandOver_.elapsed() >= kBatchMilliseconds);
        if (due)
            Flush();
        return !Cancelled();
    }

    // Hands over the rows filled so far.
    void Flush()
    {
        if (rows_ == 0)
            return;
        std::unique_lock lock(mutex_);
        handOver_(lock);
        first_ = false;
        rows_ = 0;
        sinceHandOver_.restart();
    }

    std::vector<ColumnText> &batch() { return batch_; }
    int rows() const { return rows_; }

private:
    std::mutex &mutex_;
    std::condition_variable &changed_;
    const std::atomic<bool> &cancel_;
    std::function<void(std::unique_lock<std::mutex> &)> handOver_;
    std::function<void(const QStringList &)> start_;
    std::vector<ColumnText> batch_;
    int rows_ = 0;
    bool first_ = true;
    QElapsedTimer sinceHandOver_;
};

} // namespace

namespace {

// A batch given back if there is one (a read's batches all have its
// columns), else new columns.
std::vector<ColumnText> EmptyBatch(std::vector<std::vector<ColumnText>> &emptied, std::size_t columns)
{
    if (emptied.empty())
        return std::vector<ColumnText>(columns);
    std::vector<ColumnText> batch = std::move(emptied.back());
    emptied.pop_back();
    Q_ASSERT(batch.size() == columns);
    return batch;
}

} // namespace

RowReader::RowReader(const Session &session, const SqlStatement &statement, QObject *parent)
    : QObject(parent), state_(std::make_shared<State>())
{
    g_running.fetch_add(1);
    state_->owner = this;
    // The thread holds the state, never the reader: it may outlive it.
    state_->thread = std::thread([state = state_, session, statement] { Run(state, session, statement); });
}

RowReader::~RowReader()
{
    std::unique_lock lock(state_->mutex);
    state_->cancel.store(true);
    state_->owner = nullptr;
    state_->changed.notify_all();
    // A read stops within milliseconds once cancelled. One that does not (a
    // server that stopped answering, a file another program holds locked)
    // is left to end on its own: closing a window never waits for it.
    const bool ended = state_->changed.wait_for(lock, std::chrono::milliseconds(kLongestCloseWait),
                                                [&] { return state_->threadDone; });
    lock.unlock();
    if (ended)
        state_->thread.join();
    else
        state_->thread.detach();
}

int RowReader::Running()
{
    return g_running.load();
}

void RowReader::Prepare(const Session &session)
{
    try {
        RowSourceFor(session.target)->Prepare(session);
    } catch (const DbError &) {
        // The first read says what is wrong.
    }
}

void RowReader::SetBatchRowsForTesting(int rows)
{
    g_batchRowsForTesting.store(rows);
}

void RowReader::Run(const std::shared_ptr<State> &state, Session session, SqlStatement statement)
{
    State &s = *state;
    // Tells the window's thread once per Take() that there is something new;
    // called with the mutex held, so the reader cannot go meanwhile.
    const auto post = [&s] {
        if (s.posted || !s.owner)
            return;
        s.posted = true;
        QMetaObject::invokeMethod(s.owner, &RowReader::rowsReady, Qt::QueuedConnection);
    };
    BatchSink sink(
        s.mutex, s.changed, s.cancel,
        [&](std::unique_lock<std::mutex> &lock) {
            s.changed.wait(lock, [&] { return s.batches.size() < kMostWaiting || s.cancel.load(); });
            if (s.cancel.load())
                return;
            std::vector<ColumnText> next = EmptyBatch(s.emptied, sink.batch().size());
            next.swap(sink.batch());
            s.batches.push_back(std::move(next));   // the full one
            post();
            s.changed.notify_all();
        },
        [&](const QStringList &columns) {
            std::lock_guard lock(s.mutex);
            s.columns = columns;
            s.hasColumns = true;
        });

    QString error;
    try {
        const std::unique_ptr<RowSource> source = RowSourceFor(session.target);
        source->Read(session, statement, sink);
    } catch (const DbError &failure) {
        error = failure.message();
    } catch (const std::exception &failure) {
        error = QStringLiteral("读取数据失败：%1").arg(QString::fromLocal8Bit(failure.what()));
    }
    {
        std::lock_guard lock(s.mutex);
        // The last rows and the end go over together: a short list is whole
        // when the first Take() comes.
        if (error.isEmpty() && !s.cancel.load() && sink.rows() > 0) {
            s.batches.push_back(std::move(sink.batch()));
            sink.batch().clear();
        }
        s.finished = true;
        s.error = error;
        if (!s.cancel.load())
            post();
        s.threadDone = true;
    }
    s.changed.notify_all();
    g_running.fetch_sub(1);
}

void RowReader::WaitForRows()
{
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->batches.empty() || state_->finished; });
}

void RowReader::GiveBack(std::vector<ColumnText> &&batch)
{
    for (ColumnText &column : batch)
        column.clear();
    std::lock_guard lock(state_->mutex);
    // No more than the batches that can be on their way at once.
    if (!state_->finished && state_->emptied.size() <= kMostWaiting)
        state_->emptied.push_back(std::move(batch));
}

RowReader::Taken RowReader::Take()
{
    Taken taken;
    {
        std::lock_guard lock(state_->mutex);
        State &s = *state_;
        s.posted = false;
        if (s.hasColumns && !s.columnsTaken) {
            s.columnsTaken = true;
            taken.hasColumns = true;
            taken.columns = s.columns;
        }
        // One batch at a time: the window's thread gets back to its events
        // between two, however many have been waiting.
        if (!s.batches.empty()) {
            taken.batches.push_back(std::move(s.batches.front()));
            s.batches.pop_front();
        }
        taken.finished = s.finished && s.batches.empty();
        taken.error = taken.finished ? s.error : QString();
        if (!s.batches.empty()) {
            s.posted = true;
            QMetaObject::invokeMethod(this, &RowReader::rowsReady, Qt::QueuedConnection);
        }
    }
    state_->changed.notify_all();
    return taken;
}
