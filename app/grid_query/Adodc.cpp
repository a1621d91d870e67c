/*
 * Reads a grid's record source through a RowReader on its own thread and feeds the rows to the
 * RecordsetModel. Refresh stops any earlier read, opens a session, waits for the first delivery
 * and takes it. Later deliveries reach takeRows through rowsReady, and WaitUntilRead drives the
 * same takeRows loop until the reader is gone.
 */
#include "Adodc.h"

#include "RecordsetModel.h"
#include "db/DbError.h"
#include "school/Module1.h"
#include "db/RowReader.h"

const QString Adodc::kConnectionString =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=student.mdb;Persist Security Info=False");

Adodc::Adodc(QObject *parent)
    : QObject(parent), model_(new RecordsetModel(this))
{
}

void Adodc::PrepareFirstRead()
{
    try {
        // Errors are dropped here: only a read reports what is wrong.
        RowReader::Prepare(Module1::SessionOn(Module1::DataControlConnectionString(kConnectionString)));
    } catch (const DbError &) {
        // The first read says what is wrong.
    }
}

Adodc::~Adodc()
{
    stopReading();
}

void Adodc::stopReading()
{
    reader_.reset();   // cancels, and waits the moment its thread needs to stop
}

bool Adodc::Refresh()
{
    stopReading();
    lastError_.clear();
    model_->setRecordset(nullptr);
    Session session;
    try {
        session = Module1::SessionOn(Module1::DataControlConnectionString(connectionString_));
    } catch (const DbError &error) {
        lastError_ = error.message();
        return false;
    }
    reader_ = std::make_unique<RowReader>(session, SqlStatement(recordSource_));
    connect(reader_.get(), &RowReader::rowsReady, this, &Adodc::takeRows);
    // Taking the first delivery directly lets Refresh return with rows or an error already known.
    reader_->WaitForRows();
    takeRows();
    return lastError_.isEmpty();
}

void Adodc::takeRows()
{
    if (!reader_)
        return;
    RowReader::Taken taken = reader_->Take();
    const bool first = taken.hasColumns;
    if (taken.hasColumns)
        model_->setRecordset(::Recordset::ForRows(taken.columns));
    for (std::vector<ColumnText> &batch : taken.batches) {
        model_->appendRows(batch);
        reader_->GiveBack(std::move(batch));   // filled again by the next batch
    }
    if (taken.finished) {
        // The thread has ended; the reader goes once this slot has returned.
        reader_.release()->deleteLater();
        if (!taken.error.isEmpty()) {
            // A failure that comes before any rows were shown is left in lastError_ only;
            // readFailed is kept for a read whose rows the grid already had.
            const bool early = first || !model_->recordset();
            lastError_ = taken.error;
            model_->setRecordset(nullptr);
            emit rowsChanged();
            if (!early)
                emit readFailed(taken.error);
            return;
        }
    }
    if (first)
        emit rowsChanged();
    if (const auto rows = model_->recordset())
        emit readProgress(rows->RowsRead(), taken.finished);
}

std::shared_ptr<const ::Recordset> Adodc::Recordset() const
{
    return model_->recordset();
}

void Adodc::SetFilter(const QString &filter)
{
    if (!model_->recordset())
        return;
    model_->setFilter(filter);
    emit rowsChanged();
}

void Adodc::WaitUntilRead()
{
    while (reader_) {
        reader_->WaitForRows();
        takeRows();
    }
}
