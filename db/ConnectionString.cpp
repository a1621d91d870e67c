/*
 * Turns a "key=value;key=value" connection string into a ConnectionTarget. SplitPairs lower-cases
 * the keys and keeps the order in which they first came. ParseConnectionString then reads the
 * provider: the PostgreSQL provider goes to ServerTarget, which builds libpq key words from an
 * allowed list, and the file provider gives an absolute path. g_baseFolder is the one shared
 * state; it is read at each parse, so it must be set before the strings it should affect are
 * parsed. Any other provider, or a missing piece, throws DbError of Kind::Open.
 */
#include "db/ConnectionString.h"

#include "db/DbError.h"

#include <QCoreApplication>

#include <QDir>
#include <QHash>
#include <QStringList>

namespace {

QString g_baseFolder;

struct Pairs {
    QHash<QString, QString> values;
    QStringList order;   // keys as they came, lower-cased
};

// Splitting on ';' comes first, so no value can hold a ';'. Only the first '=' divides, so
// "key=a=b" gives "a=b". For a repeated key, the first position is kept and the last value wins:
// "Host=a;host=b" gives host "b".
Pairs SplitPairs(const QString &connectionString)
{
    Pairs pairs;
    const QStringList parts = connectionString.split(u';', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0) {
            // A part of blanks only, as in "a=1; ;b=2", is skipped rather than refused.
            if (part.trimmed().isEmpty())
                continue;
            throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串格式错误：%1").arg(part.trimmed()));
        }
        const QString key = part.left(eq).trimmed().toLower();
        if (!pairs.values.contains(key))
            pairs.order << key;
        pairs.values.insert(key, part.mid(eq + 1).trimmed());
    }
    return pairs;
}

// libpq's key words that a desk may name. The password is not among them: it
// comes from libpq's password file or service file, never from varnok.ini.
const char *const kServerKeys[] = {"host", "hostaddr", "port", "dbname", "user", "sslmode", "channel_binding", "service",
                                   "connect_timeout", "application_name", "sslrootcert", "sslcert", "sslkey",
                                   "passfile", "target_session_attrs"};

// Backslashes are doubled before quotes are escaped; the other order would double the backslash
// just added before each quote. For example, O'Neil becomes 'O\'Neil'.
QString QuoteConninfoValue(const QString &value)
{
    QString quoted = value;
    quoted.replace(u'\\', QLatin1String("\\\\"));
    quoted.replace(u'\'', QLatin1String("\\'"));
    return u'\'' + quoted + u'\'';
}

ConnectionTarget ServerTarget(const Pairs &pairs)
{
    ConnectionTarget target;
    target.provider = ConnectionTarget::Provider::PostgreSQL;
    QStringList words;
    // Keys are walked in the order they came, so the conninfo keeps that order.
    for (const QString &key : pairs.order) {
        if (key == QLatin1String("provider"))
            continue;
        if (key == QLatin1String("password"))
            throw DbError(DbError::Kind::Open,
                          QStringLiteral("连接字符串中不能写数据库密码：请把密码放在 ~/.pgpass（或 PGPASSFILE 指定的文件）或服务文件中。"));
        bool known = false;
        for (const char *word : kServerKeys)
            known = known || key == QLatin1String(word);
        if (!known)
            throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串中有不认识的项：%1").arg(key));
        // The user goes to libpq as the user, never inside the key words,
        // where a connect option's ";" or blank would change what it names.
        if (key != QLatin1String("user"))
            words << key + u'=' + QuoteConninfoValue(pairs.values.value(key));
    }
    const QString service = pairs.values.value(QStringLiteral("service"));
    // Words holds every allowed key but the user. It is empty only when nothing beyond the
    // provider and user was given, so a string naming just a user passes and leaves the server to
    // libpq's defaults. This check runs before the default timeout is added, which would otherwise
    // make words never empty.
    if (words.isEmpty() && !pairs.values.contains(QStringLiteral("user")))
        throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串没有指明数据库服务器（host、dbname 或 service）。"));
    if (!pairs.values.contains(QStringLiteral("connect_timeout")))
        words << QStringLiteral("connect_timeout='10'");   // an unreachable host is reported, not waited on for minutes
    target.database = pairs.values.value(QStringLiteral("dbname"));
    target.user = pairs.values.value(QStringLiteral("user"));
    target.conninfo = words.join(u' ');
    // With a service and no host, the message names the service and target.host stays "".
    // Otherwise "host=db1;dbname=school" gives server "db1:5432/school", and no host gives
    // "localhost".
    if (!service.isEmpty() && !pairs.values.contains(QStringLiteral("host"))) {
        target.server = QStringLiteral("service=%1").arg(service);
    } else {
        const QString host = pairs.values.value(QStringLiteral("host"), QStringLiteral("localhost"));
        const QString port = pairs.values.value(QStringLiteral("port"), QStringLiteral("5432"));
        target.host = host;
        target.server = host + u':' + port;
        const QString dbname = pairs.values.value(QStringLiteral("dbname"));
        if (!dbname.isEmpty())
            target.server += u'/' + dbname;
    }
    return target;
}

} // namespace

ConnectionTarget ParseConnectionString(const QString &connectionString)
{
    const Pairs pairs = SplitPairs(connectionString);

    const QString provider = pairs.values.value(QStringLiteral("provider"));
    // A missing provider is the empty string; it matches neither provider and gets the "missing
    // provider" message.
    if (provider.compare(PostgreSqlProvider(), Qt::CaseInsensitive) == 0)
        return ServerTarget(pairs);
    if (provider.compare(QLatin1String("Microsoft.Jet.OLEDB.4.0"), Qt::CaseInsensitive) != 0) {
        throw DbError(DbError::Kind::Open,
                      provider.isEmpty() ? QStringLiteral("连接字符串缺少数据库提供程序（Provider）。")
                                         : QStringLiteral("不支持的数据库提供程序：%1").arg(provider));
    }

    // Keys were trimmed and lower-cased but keep their inner blank, so "Data Source" matches here.
    const QString source = pairs.values.value(QStringLiteral("data source"));
    if (source.isEmpty())
        throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串缺少数据库文件（Data Source）。"));

    ConnectionTarget target;
    // Every connection of the program, the data controls' bare "student.mdb"
    // included, means the file beside the program, whatever the current folder.
    target.dataSource = QDir::cleanPath(QDir(FileBaseFolder()).absoluteFilePath(source));
    return target;
}

void SetFileBaseFolder(const QString &folder)
{
    g_baseFolder = folder;
}

QString FileBaseFolder()
{
    // An empty setting, including a reset to "", falls back to the program's folder at each call.
    return g_baseFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_baseFolder;
}
