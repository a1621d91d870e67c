#pragma once

#include "db/ColumnText.h"
#include "db/Session.h"
#include "db/SqlStatement.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A data control's read of one statement on a thread of its own, through the
// engine's row source (RowSource.h). The rows come back to the thread that
// made the reader in batches: a first one of a screenful and more (enough to
// fit the grid's columns), then one every few tens of milliseconds.
//
// Everything but the reading thread itself belongs to the thread that made
// the reader: Take() and WaitForRows() are called there, rowsReady() is
// emitted there. Destroying the reader cancels the read and returns within
// 100 ms: a thread that has not stopped by then (a server that stopped
// answering, a file held locked) is left to end on its own, holding nothing
// of the reader.
class RowReader : public QObject {
    Q_OBJECT

public:
    struct Taken {
        bool hasColumns = false;   // the column names came with this Take()
        QStringList columns;
        std::vector<std::vector<ColumnText>> batches;   // in the statement's order; at most one
        bool finished = false;     // nothing follows
        QString error;             // why the read failed, when it did
    };

    RowReader(const Session &session, const SqlStatement &statement, QObject *parent = nullptr);
    ~RowReader() override;

    // Waits until there is something to take: rows, or the end of the read.
    void WaitForRows();
    // What arrived since the last call: the column names once, then one batch
    // at a time (rowsReady() comes again while more wait).
    Taken Take();
    // A taken batch, its rows copied out: the reading thread fills its
    // columns again rather than growing new ones, so a read's batches cost
    // the same memory from the first to the last and leave no freed blocks
    // behind in the heap.
    void GiveBack(std::vector<ColumnText> &&batch);

    // Right after log-in: lets the engine make ready what the first read of
    // `session` would wait for (RowSource::Prepare). Returns at once;
    // never fails.
    static void Prepare(const Session &session);

    // Reads whose thread is still running, in this process.
    static int Running();
    // Tests: after the first batch, batches of exactly `rows` rows (0: as usual),
    // so that a short table is still being read when the test looks.
    static void SetBatchRowsForTesting(int rows);

signals:
    // There is something to Take().
    void rowsReady();

private:
    struct State;
    static void Run(const std::shared_ptr<State> &state, Session session, SqlStatement statement);

    std::shared_ptr<State> state_;
};
