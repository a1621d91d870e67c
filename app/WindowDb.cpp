#include "WindowDb.h"

#include "MsgBox.h"
#include "db/DbError.h"
#include "school/Module1.h"

#include <QApplication>
#include <QCursor>

namespace {

// The wait cursor while a call may wait for another desk's lock (up to the
// busy timeout), so that a window that does not react says why.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

RecordsetPtr RunSqlText(QWidget *window)
{
    QString failure;
    RecordsetPtr recordset;
    {
        WaitCursor wait;
        try {
            recordset = Module1::RunSql(Module1::SqlText);
            if (!recordset)
                failure = Module1::LastError();
        } catch (const DbError &error) {
            failure = error.message();
        }
    }
    // The box comes after the cursor is back: it waits for the user, not the database.
    if (!failure.isEmpty())
        MsgBox::Warning(window, failure);
    return recordset;
}

bool TryWrite(QWidget *window, const std::function<void()> &write)
{
    QString failure;
    {
        WaitCursor wait;
        try {
            write();
        } catch (const DbError &error) {
            failure = error.message();
        }
    }
    if (failure.isEmpty())
        return true;
    MsgBox::Warning(window, failure);
    return false;
}
