#include "WindowDb.h"

#include "MsgBox.h"
#include "data/DbError.h"
#include "data/Module1.h"

RecordsetPtr RunSqlText(QWidget *window)
{
    try {
        RecordsetPtr recordset = Module1::RunSql(Module1::SqlText);
        if (!recordset)
            MsgBox::Warning(window, QStringLiteral("数据库操作失败：") + Module1::LastError());
        return recordset;
    } catch (const DbError &error) {
        MsgBox::Warning(window, error.message());
        return nullptr;
    }
}

bool TryWrite(QWidget *window, const std::function<void()> &write)
{
    try {
        write();
        return true;
    } catch (const DbError &error) {
        MsgBox::Warning(window, error.message());
        return false;
    }
}
