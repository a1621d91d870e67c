#pragma once

#include "data/Recordset.h"

#include <QObject>
#include <QString>
#include <memory>

// The hidden data control of a grid window: a connection string, a record
// source, and the rows that Refresh() reads. It reads every row at once and
// then lets go of the database, so an open window holds no connection.
class Adodc : public QObject {
    Q_OBJECT

public:
    // The connection string every data control carries: the bare file name,
    // found in the program's folder like every other connection's.
    static const QString kConnectionString;

    explicit Adodc(QObject *parent = nullptr);

    QString ConnectionString() const { return connectionString_; }
    void SetConnectionString(const QString &text) { connectionString_ = text; }
    QString RecordSource() const { return recordSource_; }
    void SetRecordSource(const QString &statement) { recordSource_ = statement; }

    // Re-runs the record source. On failure the recordset is empty (null),
    // the reason is kept in LastError(), and false is returned.
    bool Refresh();
    RecordsetPtr Recordset() const { return recordset_; }
    // Sets the recordset's filter and shows the result. Throws DbError for a
    // malformed filter, leaving the rows as they were.
    void SetFilter(const QString &filter);
    QString LastError() const { return lastError_; }

signals:
    // A new recordset was read, or the current one was filtered.
    void rowsChanged();

private:
    QString connectionString_ = kConnectionString;
    QString recordSource_;
    RecordsetPtr recordset_;
    QString lastError_;
};
