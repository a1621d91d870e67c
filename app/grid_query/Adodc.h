#pragma once

#include "db/Recordset.h"

#include <QObject>
#include <QString>
#include <memory>

class RecordsetModel;
class RowReader;

// The hidden data control of a grid window: a connection string, a record
// source, and the rows that Refresh() reads. Refresh() returns with the first
// rows (all of them, for a short list); the rest are read on a thread of their
// own and join the grid in batches, and the database is let go of as soon as
// the last row is in. Closing the window (destroying the control) stops the
// read within milliseconds.
class Adodc : public QObject {
    Q_OBJECT

public:
    // The connection string every data control carries: the bare file name,
    // found in the program's folder like every other connection's.
    static const QString kConnectionString;

    explicit Adodc(QObject *parent = nullptr);

    // Right after log-in: what the first window's read would wait for is
    // made ready meanwhile (a server's connection).
    static void PrepareFirstRead();
    ~Adodc() override;

    QString ConnectionString() const { return connectionString_; }
    void SetConnectionString(const QString &text) { connectionString_ = text; }
    QString RecordSource() const { return recordSource_; }
    void SetRecordSource(const QString &statement) { recordSource_ = statement; }

    // Re-runs the record source, stopping a read still going. On failure the
    // recordset is empty (null), the reason is kept in LastError(), and false
    // is returned. A failure later in the read says so through readFailed().
    bool Refresh();
    // What the grid shows, read-only: only the control and its model change it.
    std::shared_ptr<const ::Recordset> Recordset() const;
    // Sets the recordset's filter and shows the result; rows still to come are
    // filtered as they arrive. Throws DbError for a malformed filter, leaving
    // the rows as they were.
    void SetFilter(const QString &filter);
    QString LastError() const { return lastError_; }

    // True while rows are still being read.
    bool Reading() const { return reader_ != nullptr; }
    // Waits until every row is in (for short lists that are used whole).
    void WaitUntilRead();

    // The rows as a model for a grid.
    RecordsetModel *Model() const { return model_; }

signals:
    // A new read's first rows are in, or the rows were filtered.
    void rowsChanged();
    // Rows read so far (before the filter), and whether that is all of them.
    void readProgress(int rowsRead, bool done);
    // The read failed after Refresh() had returned; the grid is empty.
    void readFailed(const QString &why);

private:
    void takeRows();
    void stopReading();

    QString connectionString_ = kConnectionString;
    QString recordSource_;
    RecordsetModel *model_;
    std::unique_ptr<RowReader> reader_;
    QString lastError_;
};
