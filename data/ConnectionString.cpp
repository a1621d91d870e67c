/*
 * Turns a connection string into a ConnectionTarget. It splits the text into lower-cased keys and
 * trimmed values, accepts one provider name only, and resolves the data source against the
 * program's folder. DbError is thrown when any of these steps fails.
 */
#include "ConnectionString.h"

#include "DbError.h"
#include "Module1.h"

#include <QDir>
#include <QHash>

namespace {

QHash<QString, QString> SplitPairs(const QString &connectionString)
{
    QHash<QString, QString> pairs;
    // Empty parts are dropped, so a trailing or doubled ';' is accepted; a later duplicate key
    // replaces an earlier one.
    const QStringList parts = connectionString.split(u';', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0) {
            if (part.trimmed().isEmpty())
                continue;
            throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串格式错误：%1").arg(part.trimmed()));
        }
        // Only the first '=' splits the part, so a value may itself contain '='.
        pairs.insert(part.left(eq).trimmed().toLower(), part.mid(eq + 1).trimmed());
    }
    return pairs;
}

} // namespace

ConnectionTarget ParseConnectionString(const QString &connectionString)
{
    const QHash<QString, QString> pairs = SplitPairs(connectionString);

    const QString provider = pairs.value(QStringLiteral("provider"));
    // The provider is compared without regard to case; an absent provider gets its own message.
    if (provider.compare(QLatin1String("Microsoft.Jet.OLEDB.4.0"), Qt::CaseInsensitive) != 0) {
        throw DbError(DbError::Kind::Open,
                      provider.isEmpty() ? QStringLiteral("连接字符串缺少数据库提供程序（Provider）。")
                                         : QStringLiteral("不支持的数据库提供程序：%1").arg(provider));
    }

    const QString source = pairs.value(QStringLiteral("data source"));
    if (source.isEmpty())
        throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串缺少数据库文件（Data Source）。"));

    ConnectionTarget target;
    // Every connection of the program, the data controls' bare "student.mdb"
    // included, means the file beside the program, whatever the current folder.
    target.dataSource = QDir::cleanPath(QDir(Module1::ProgramFolder()).absoluteFilePath(source));
    return target;
}
