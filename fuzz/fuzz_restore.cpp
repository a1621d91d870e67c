// Any bytes as a database file chosen for 恢复数据库: the check a file
// passes before anything is restored (SQLite's integrity check, the tables
// every Varnok database holds), and for a file that passes it, the copy the
// restore then makes of it. Refused with DbError or copied, never a crash;
// a copy of a file that passed is itself sound and holds the same tables.
#include "FuzzFile.h"

#include "db/DbError.h"
#include "db/drivers/sqlite/SqliteFiles.h"
#include "school/Tables.h"

#include <QFile>

namespace {

// A log or journal left by an earlier input would be read with this one.
void RemoveBeside(const QString &path)
{
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzFile(data, size, ".mdb");
    const QString copy = path + QStringLiteral("-copy.mdb");
    RemoveBeside(path);
    QStringList tables;
    try {
        tables = SqliteFiles::Check(path);
    } catch (const DbError &) {
        return 0;
    }
    for (const TableDescription &table : Tables::All()) {
        if (!tables.contains(table.name))
            return 0;   // not a Varnok database: refused
    }
    try {
        SqliteFiles::Backup(path, copy);
    } catch (const DbError &) {
        RemoveBeside(path);
        return 0;
    }
    RemoveBeside(path);
    try {
        if (SqliteFiles::Check(copy) != tables)
            __builtin_trap();
    } catch (const DbError &) {
        __builtin_trap();   // the copy of a sound file is damaged
    }
    QFile::remove(copy);
    return 0;
}
