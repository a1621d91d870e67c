/*
 * Turns a PostgreSQL failure into a DbError with a Chinese message for the user. ServerError goes
 * by the fault's SQLSTATE. Where the server's fields give no constraint or column name, it borrows
 * one from the message through Quoted. ServerConnectFailure has only libpq's text to go on, so it
 * matches wording instead. WrittenTable pulls the target table out of an INSERT, UPDATE or DELETE
 * so that callers can fill ServerFault::table.
 */
#include "db/drivers/postgresql/ServerErrors.h"

#include <QRegularExpression>

namespace {

// Finds `after` followed by a double-quoted name and returns that name, or "" when nothing
// matches; e.g. 'null value in column "姓名"' with "column" gives 姓名. `after` goes into the pattern
// unescaped.
QString Quoted(const QString &message, const char *after)
{
    // 'violates check constraint "学分"', 'null value in column "姓名"'
    const QRegularExpression re(QString::fromLatin1(after) + QStringLiteral(" \"([^\"]+)\""));
    return re.match(message).captured(1);
}

DbError NotANumber(const QString &field)
{
    return DbError::NotNumber(field);
}

DbError Failed(const ServerFault &fault)
{
    return DbError(DbError::Kind::Statement, QStringLiteral("数据库操作失败：%1").arg(fault.message));
}

} // namespace

QString WrittenTable(const QString &sql)
{
    // Captures from the table name up to whitespace, a quote or "(", so `INSERT INTO "成绩"(a)`
    // gives 成绩 and `update public.t set` gives public.t; a SELECT yields "".
    static const QRegularExpression re(
        QStringLiteral("^\\s*(?:insert\\s+into|update|delete\\s+from)\\s+\"?([^\\s\"(]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).captured(1);
}

DbError ServerError(const ServerFault &fault)
{
    const QString state = fault.sqlState;
    // The two-character class lets a whole family match, such as 08 for any connection exception;
    // an empty state gives an empty class that matches no test.
    const QString klass = state.left(2);
    // Tested first, so a fault flagged as a lost connection reports Lost whatever SQLSTATE it also
    // carries.
    if (fault.connectionLost || klass == QLatin1String("08") || state == QLatin1String("57P01")
        || state == QLatin1String("57P02") || state == QLatin1String("57P03")) {
        return DbError(DbError::Kind::Lost,
                       QStringLiteral("与数据库服务器 %1 的连接已断开，本次操作没有保存。请等服务器恢复后重试。").arg(fault.server));
    }
    // Serialization failure, deadlock, lock not available and query cancel all come out as Busy
    // with advice to retry.
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03")
        || state == QLatin1String("57014")) {
        return DbError(DbError::Kind::Busy,
                       QStringLiteral("该记录正被其他用户同时修改，本次操作没有保存，请稍后再试。"));
    }
    if (state == QLatin1String("23505"))
        return DbError(DbError::Kind::Duplicate, QStringLiteral("该记录已经存在，未保存。"));
    if (state == QLatin1String("23514")) {
        // The server's own constraint field wins over the message text. If neither yields a name,
        // the table-level UnnamedNumber error is used instead.
        const QString field = fault.constraint.isEmpty() ? Quoted(fault.message, "constraint") : fault.constraint;
        if (!field.isEmpty())
            return NotANumber(field);
        return DbError::UnnamedNumber(fault.table, QStringLiteral("数据库操作失败：%1").arg(fault.message));
    }
    // The type refused the text: which column, the table's rules know.
    if ((state == QLatin1String("22P02") || state == QLatin1String("22003")) && !fault.table.isEmpty())
        return DbError::UnnamedNumber(fault.table, Failed(fault).message());
    // If neither the column field nor the message names a column, the message starts directly with
    // "不能为空".
    if (state == QLatin1String("23502")) {
        const QString field = fault.column.isEmpty() ? Quoted(fault.message, "column") : fault.column;
        return DbError(DbError::Kind::Required, QStringLiteral("%1不能为空！").arg(field), field);
    }
    if (klass == QLatin1String("53"))
        return DbError(DbError::Kind::Full,
                       QStringLiteral("数据库服务器 %1 空间或资源不足，本次操作没有保存。").arg(fault.server));
    if (state == QLatin1String("25006"))   // a write inside a read
        return DbError(DbError::Kind::Denied, QStringLiteral("查询语句不能修改数据。"));
    if (state == QLatin1String("42501"))
        return DbError(DbError::Kind::ReadOnly,
                       QStringLiteral("数据库服务器 %1 不允许这个账号修改数据，本次操作没有保存。").arg(fault.server));
    return Failed(fault);
}

DbError ServerConnectFailure(const QString &server, const QString &user, const QString &libpqMessage,
                             PasswordSource source)
{
    // The "用户 %1 " form keeps its trailing blank so that the Chinese after it stays spaced.
    const QString who = user.isEmpty() ? QStringLiteral("该用户") : QStringLiteral("用户 %1 ").arg(user);
    const QString text = libpqMessage.trimmed();
    QString why;
    // Order matters here: a typed password is tested before the generic password failure, and the
    // broad "does not exist" comes after the more specific phrases.
    if (text.contains(QLatin1String("password authentication failed")) && source == PasswordSource::Typed)
        why = QStringLiteral("服务器拒绝了%1登录时输入的密码（密码可能已在别处修改）。请退出后重新登录。").arg(who);
    else if (text.contains(QLatin1String("password authentication failed")))
        why = QStringLiteral("服务器拒绝了%1的密码。请检查 ~/.pgpass（或 PGPASSFILE 指定的文件）里的密码。").arg(who);
    else if (text.contains(QLatin1String("no password supplied")))
        why = QStringLiteral("服务器要求密码，但 ~/.pgpass（或 PGPASSFILE 指定的文件）里没有%1的密码。").arg(who);
    else if (text.contains(QLatin1String("permission denied for database")))
        why = QStringLiteral("%1没有连接这个数据库的权限。").arg(who);
    else if (text.contains(QLatin1String("could not translate host name")))
        why = QStringLiteral("找不到这台服务器（主机名无法解析）。请检查 varnok.ini 中的 host。");
    else if (text.contains(QLatin1String("Connection refused")) || text.contains(QLatin1String("No such file or directory"))
             || text.contains(QLatin1String("timeout expired")) || text.contains(QLatin1String("Network is unreachable")))
        why = QStringLiteral("服务器没有运行或无法连接。");
    else if (text.contains(QLatin1String("does not exist")))
        why = QStringLiteral("服务器上没有这个数据库或用户。");
    else if (text.contains(QLatin1String("the database system is")))
        why = QStringLiteral("服务器正在启动或关闭，请稍后再试。");
    else
        why = text;
    // The account itself was refused (not the server, the network or the database).
    const bool refused = text.contains(QLatin1String("password authentication failed"))
        || text.contains(QLatin1String("no password supplied"))
        || text.contains(QLatin1String("permission denied for database"));
    // Only account refusals become LogIn; every other case, unknown text included, is Open.
    return DbError(refused ? DbError::Kind::LogIn : DbError::Kind::Open,
                   QStringLiteral("无法连接数据库服务器 %1：%2").arg(server, why));
}
