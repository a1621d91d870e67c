// varnok-db: creates a new database with the first administrator account
// from varnok.ini (a student.mdb file, or the tables on an empty PostgreSQL
// database), on request with a small sample school; gives a file made by an
// older version the tables and views it lacks; imports and exports rows as
// the program's 数据 menu does; and moves a file's rows onto a server.
//
//   varnok-db create <file | "Provider=PostgreSQL;host=…;dbname=…;user=…"> [--ini <varnok.ini>] [--sample]
//                    [--ask-password | --password-stdin]
//   varnok-db upgrade <file | connection string>
//   varnok-db set-password <connection string> <用户名> [--password-stdin]
//   varnok-db copy <student.mdb> "Provider=PostgreSQL;host=…;dbname=…;user=…"
//   varnok-db import students|courses|scores <file> <database> [--dry-run] [--update] [--sheet NAME]
//   varnok-db export <table-or-view> <database> <file.xlsx|file.csv>
//   varnok-db --version
//   varnok-db transcript <学号|班级> <database> <file.pdf>

#include "school/DatabaseBackup.h"
#include "school/DatabaseFile.h"
#include "school/Installation.h"
#include "db/DbError.h"
#include "school/Rights.h"
#include "school/Settings.h"
#include "tools/varnok-db/CommandLine.h"
#include "tools/varnok-db/NewPassword.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int Usage()
{
    std::fputs("usage: varnok-db create <file | connection string> [--ini <varnok.ini>] [--sample]\n"
               "                        [--ask-password | --password-stdin]\n"
               "       varnok-db upgrade <file | connection string>\n"
               "       varnok-db set-password <connection string> <user name> [--password-stdin]\n"
               "       varnok-db copy <student.mdb> <connection string>\n"
               "       varnok-db restore <backup.mdb> <student.mdb>\n"
               "       varnok-db --version\n",
               stderr);
    std::fputs(CommandLine::kUsage, stderr);
    return 2;
}

int Fail(const DbError &error)
{
    std::fprintf(stderr, "varnok-db: %s\n", error.message().toLocal8Bit().constData());
    return 1;
}

// The server cannot know a file's passwords: these accounts log in once an
// administrator has set one.
void PrintWithoutPassword(const QStringList &names)
{
    if (names.isEmpty())
        return;
    std::printf("varnok-db: these accounts have no password yet and cannot log in until one is set\n"
                "           (varnok-db set-password \"<connection>\" NAME):\n");
    for (const QString &name : names)
        std::printf("  %s\n", qPrintable(name));
}

int Copy(const QString &file, const QString &connection)
{
    QStringList withoutPassword;
    try {
        for (const DatabaseFile::CopiedTable &table : DatabaseFile::CopyToServer(file, connection, &withoutPassword))
            std::printf("varnok-db: %s: %lld rows copied\n", qPrintable(table.table), static_cast<long long>(table.serverRows));
    } catch (const DbError &error) {
        return Fail(error);
    }
    std::printf("varnok-db: copied %s\n", qPrintable(file));
    PrintWithoutPassword(withoutPassword);
    return 0;
}

// A server database is brought up to date: what its schema lacks is made,
// and one shared by one role becomes one where each account logs in as
// itself; the accounts still without a password are named.
int UpgradeServer(const QString &connection)
{
    try {
        const DatabaseFile::ServerUpgrade done = DatabaseFile::UpgradeServer(connection);
        if (!done.made.isEmpty())
            std::printf("varnok-db: added to %s: %s\n", qPrintable(connection), qPrintable(done.made.join(QStringLiteral(", "))));
        if (done.logins)
            std::printf("varnok-db: upgraded %s: each account is now a login of the school's own\n", qPrintable(connection));
        PrintWithoutPassword(done.withoutPassword);
        if (!done.strangers.isEmpty()) {
            std::printf("varnok-db: these logins of the older layout left the school's groups and can no longer connect;\n"
                        "           drop them when nothing else uses them:\n");
            for (const QString &name : done.strangers)
                std::printf("  %s\n", qPrintable(name));
        }
        return 0;
    } catch (const DbError &error) {
        return Fail(error);
    }
}

int SetPassword(const QStringList &args)
{
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args.at(2) != QLatin1String("--password-stdin")))
        return Usage();
    const std::optional<QString> password = args.size() == 3 ? NewPassword::FromStandardInput(stderr)
                                                             : NewPassword::FromTerminal(args.at(1), stderr);
    if (!password)
        return 1;
    try {
        DatabaseFile::SetServerPassword(args.at(0), args.at(1), *password);
    } catch (const DbError &error) {
        return Fail(error);
    }
    std::printf("varnok-db: password set for %s\n", qPrintable(args.at(1)));
    return 0;
}

int Upgrade(const QString &path)
{
    if (DatabaseFile::IsServerConnection(path))
        return UpgradeServer(path);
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

enum class PasswordFrom { Settings, Terminal, StandardInput };

// The first administrator's password. A file keeps the pair varnok.ini
// ships unless told otherwise, so that one command starts a trial; a server
// is shared by a whole office and never gets it.
std::optional<QString> AdministratorPassword(PasswordFrom from, const LoginDefaults &admin, bool server)
{
    if (from == PasswordFrom::Settings && !server)
        return admin.password;
    if (from == PasswordFrom::StandardInput)
        return NewPassword::FromStandardInput(stderr);
    return NewPassword::FromTerminal(admin.userName, stderr);
}

// Transcripts are drawn, which takes a GUI application; a command-line tool
// needs no display for it.
std::unique_ptr<QCoreApplication> MakeApplication(int &argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "transcript") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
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
    const auto app = MakeApplication(argc, argv);
    // What the tool writes is recorded under its own name.
    Rights::StartToolSession(QStringLiteral("varnok-db"));
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args == QStringList{QStringLiteral("--version")}) {
        std::fputs(Installation::VersionText(QStringLiteral("varnok-db")).toUtf8().constData(), stdout);
        return 0;
    }
    if (args.size() == 3 && args.at(0) == QLatin1String("copy"))
        return Copy(args.at(1), args.at(2));
    if (args.size() == 3 && args.at(0) == QLatin1String("restore"))
        return Restore(args.at(1), args.at(2));
    if (args.size() == 2 && args.at(0) == QLatin1String("upgrade"))
        return Upgrade(args.at(1));
    if (!args.isEmpty() && args.at(0) == QLatin1String("set-password"))
        return SetPassword(args.mid(1));
    if (!args.isEmpty() && args.at(0) == QLatin1String("import"))
        return CommandLine::Import(args.mid(1), stdout, stderr);
    if (!args.isEmpty() && args.at(0) == QLatin1String("export"))
        return CommandLine::Export(args.mid(1), stdout, stderr);
    if (!args.isEmpty() && args.at(0) == QLatin1String("transcript"))
        return CommandLine::Transcripts(args.mid(1), stdout, stderr);
    if (args.size() < 2 || args.at(0) != QLatin1String("create"))
        return Usage();
    const QString target = args.at(1);
    QString ini = DefaultIniPath();   // beside the tool, or /etc/varnok/varnok.ini when installed
    bool sample = false;
    PasswordFrom passwordFrom = PasswordFrom::Settings;
    for (int i = 2; i < args.size(); ++i) {
        const auto choose = [&](PasswordFrom from) {
            const bool first = passwordFrom == PasswordFrom::Settings;
            passwordFrom = from;
            return first;
        };
        if (args.at(i) == QLatin1String("--sample"))
            sample = true;
        else if (args.at(i) == QLatin1String("--ask-password")) {
            if (!choose(PasswordFrom::Terminal))
                return Usage();
        } else if (args.at(i) == QLatin1String("--password-stdin")) {
            if (!choose(PasswordFrom::StandardInput))
                return Usage();
        }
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
    const bool server = DatabaseFile::IsServerConnection(target);
    const std::optional<QString> password = AdministratorPassword(passwordFrom, admin, server);
    if (!password)
        return 1;
    try {
        if (server)
            DatabaseFile::CreateOnServer(target, admin.userName, *password);
        else
            DatabaseFile::Create(target, admin.userName, *password);
        if (sample)
            DatabaseFile::AddSample(target);
    } catch (const DbError &error) {
        return Fail(error);
    }
    std::printf("varnok-db: created %s\n", qPrintable(target));
    if (server)
        std::printf("varnok-db: its first administrator logs in to Varnok as %s, to the server (psql) as %s\n",
                    qPrintable(admin.userName), qPrintable(DatabaseFile::ServerLoginOf(target, admin.userName)));
    return 0;
}
