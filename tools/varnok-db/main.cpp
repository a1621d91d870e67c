// varnok-db: creates a new database with the first administrator account
// from varnok.ini (a student.mdb file, or the tables on an empty PostgreSQL
// database), on request with a small sample school; gives a file made by an
// older version the tables and views it lacks; imports and exports rows as
// the program's 数据 menu does; and moves a file's rows onto a server.
//
//   varnok-db create <file | "Provider=PostgreSQL;host=…;dbname=…;user=…"> [--ini <varnok.ini>] [--sample]
//   varnok-db upgrade <file>
//   varnok-db copy <student.mdb> "Provider=PostgreSQL;host=…;dbname=…;user=…"
//   varnok-db import students|courses|scores <file> <database> [--dry-run] [--update]
//   varnok-db export <table-or-view> <database> <file.xlsx|file.csv>

#include "school/DatabaseBackup.h"
#include "school/DatabaseFile.h"
#include "db/DbError.h"
#include "school/Rights.h"
#include "school/Settings.h"
#include "tools/varnok-db/CommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

int Usage()
{
    std::fputs("usage: varnok-db create <file | connection string> [--ini <varnok.ini>] [--sample]\n"
               "       varnok-db upgrade <file>\n"
               "       varnok-db copy <student.mdb> <connection string>\n"
               "       varnok-db restore <backup.mdb> <student.mdb>\n",
               stderr);
    std::fputs(CommandLine::kUsage, stderr);
    return 2;
}

int Fail(const DbError &error)
{
    std::fprintf(stderr, "varnok-db: %s\n", error.message().toLocal8Bit().constData());
    return 1;
}

int Copy(const QString &file, const QString &connection)
{
    try {
        for (const DatabaseFile::CopiedTable &table : DatabaseFile::CopyToServer(file, connection))
            std::printf("varnok-db: %s: %lld rows copied\n", qPrintable(table.table), static_cast<long long>(table.serverRows));
    } catch (const DbError &error) {
        return Fail(error);
    }
    std::printf("varnok-db: copied %s\n", qPrintable(file));
    return 0;
}

int Upgrade(const QString &path)
{
    try {
        const QStringList added = DatabaseFile::Upgrade(path);
        if (added.isEmpty())
            std::printf("varnok-db: %s is up to date\n", qPrintable(path));
        else
            std::printf("varnok-db: added to %s: %s\n", qPrintable(path), qPrintable(added.join(QStringLiteral(", "))));
        return 0;
    } catch (const DbError &error) {
        return Fail(error);
    }
}

// Puts a backup in place of a database file, even one too damaged to log
// in to; the same checks as 恢复数据库.
int Restore(const QString &backup, const QString &database)
{
    if (DatabaseFile::IsServerConnection(database)) {
        std::fprintf(stderr, "varnok-db: %s\n", DatabaseBackup::ServerBackupAdvice().toLocal8Bit().constData());
        return 1;
    }
    try {
        const QString bak = DatabaseBackup::RestoreOver(backup, database);
        std::printf("varnok-db: restored %s from %s\n", qPrintable(database), qPrintable(backup));
        if (!bak.isEmpty())
            std::printf("varnok-db: the previous file is kept as %s\n", qPrintable(bak));
        return 0;
    } catch (const DbError &error) {
        return Fail(error);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // What the tool writes is recorded under its own name.
    Rights::StartToolSession(QStringLiteral("varnok-db"));
    QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QLatin1String("copy"))
        return Copy(args.at(1), args.at(2));
    if (args.size() == 3 && args.at(0) == QLatin1String("restore"))
        return Restore(args.at(1), args.at(2));
    if (args.size() == 2 && args.at(0) == QLatin1String("upgrade"))
        return Upgrade(args.at(1));
    if (!args.isEmpty() && args.at(0) == QLatin1String("import"))
        return CommandLine::Import(args.mid(1), stdout, stderr);
    if (!args.isEmpty() && args.at(0) == QLatin1String("export"))
        return CommandLine::Export(args.mid(1), stdout, stderr);
    if (args.size() < 2 || args.at(0) != QLatin1String("create"))
        return Usage();
    const QString target = args.at(1);
    QString ini = QCoreApplication::applicationDirPath() + QStringLiteral("/varnok.ini");
    bool sample = false;
    for (int i = 2; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sample"))
            sample = true;
        else if (args.at(i) == QLatin1String("--ini") && i + 1 < args.size())
            ini = args.at(++i);
        else
            return Usage();
    }
    if (!QFileInfo::exists(ini)) {
        std::fprintf(stderr, "varnok-db: settings file not found: %s\n", qPrintable(ini));
        return 1;
    }
    const LoginDefaults admin = ReadLoginDefaults(ini);
    try {
        if (DatabaseFile::IsServerConnection(target))
            DatabaseFile::CreateOnServer(target, admin.userName, admin.password);
        else
            DatabaseFile::Create(target, admin.userName, admin.password);
        if (sample)
            DatabaseFile::AddSample(target);
    } catch (const DbError &error) {
        return Fail(error);
    }
    std::printf("varnok-db: created %s\n", qPrintable(target));
    return 0;
}
