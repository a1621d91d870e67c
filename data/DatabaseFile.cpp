/*
 * Creates, upgrades and fills SQLite database files for the database tool. SchemaStatements reads
 * the bundled schema script and splits it into single statements. Create runs every statement on a
 * new file and adds the first administrator. Upgrade runs only the CREATE statements whose object
 * is missing. AddSample inserts demonstration rows and records each one through the audit writer.
 * All of them go through CreatingConnection, which opens a plain path rather than a "mode=rw" URI,
 * so SQLite may create the file.
 */
#include "DatabaseFile.h"

#include "Audit.h"
#include "Connection.h"
#include "DbError.h"
#include "Passwords.h"
#include "Rights.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace DatabaseFile {

namespace {

// A connection that may create its file, for the tool only.
class CreatingConnection {
public:
    // A UUID keeps each connection's name unique in Qt's registry of named connections.
    explicit CreatingConnection(const QString &path)
        : name_(QStringLiteral("varnok-create-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        if (!db_.open())
            throw DbError(DbError::Kind::Open, QStringLiteral("无法创建数据库文件 %1：%2").arg(path, db_.lastError().text()));
    }
    // The connection is closed and its own handle released before removeDatabase, since Qt warns
    // about removing a connection that is still referenced.
    ~CreatingConnection()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase &db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

} // namespace

QStringList SchemaStatements()
{
    QFile file(QStringLiteral(":/varnok/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Open, QStringLiteral("程序缺少数据库结构文件。"));
    QString text;
    // Only lines that begin with "--" are dropped; a "--" comment after code on the same line
    // stays in the text.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            text += line + u'\n';
    }
    // A trigger's body holds statements of its own: it ends at its END.
    QStringList statements;
    QString pending;
    // For example, "CREATE TRIGGER t … BEGIN UPDATE x SET a = 1; END" splits into two pieces. The
    // first does not end with END, so its ';' is restored and the second piece is appended, and
    // the joined text is emitted as one statement.
    for (const QString &piece : text.split(u';')) {
        pending += piece;
        const QString statement = pending.trimmed();
        if (statement.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive)
            && !statement.endsWith(QLatin1String("END"), Qt::CaseInsensitive)) {
            pending += u';';
            continue;
        }
        // The text after the last ';' is usually blank and is skipped.
        if (!statement.isEmpty())
            statements << statement;
        pending.clear();
    }
    return statements;
}

QStringList Upgrade(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw DbError(DbError::Kind::Open, QStringLiteral("无法打开数据库文件 %1：文件不存在。").arg(path));
    // Captures the created object's name; statements that do not match are left out of the
    // upgrade.
    static const QRegularExpression created(QStringLiteral("^CREATE\\s+(?:TABLE|VIEW|INDEX|TRIGGER)\\s+(\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    const QStringList statements = SchemaStatements();
    // The existence check above matters, because this connection would otherwise create an empty
    // file.
    CreatingConnection connection(path);
    QSqlQuery query(connection.db());
    ExecOrThrow(query, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('users', 'stud', 'course', 'score')"));
    // All four program tables must already be present before anything is added.
    if (!query.next() || query.value(0).toInt() != 4)
        throw DbError(DbError::Kind::Open, QStringLiteral("%1 不是 Varnok 数据库文件。").arg(path));
    QStringList added;
    // Every missing object is added in one transaction, so a failure leaves the file as it was.
    ExecOrThrow(query, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const QString &statement : statements) {
            const auto match = created.match(statement);
            if (!match.hasMatch())
                continue;
            // The name is looked up across every kind of object in sqlite_master.
            ExecOrThrow(query, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {match.captured(1)});
            if (query.next())
                continue;
            ExecOrThrow(query, statement);
            added << match.captured(1);
        }
        ExecOrThrow(query, QStringLiteral("COMMIT"));
    } catch (...) {
        query.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // Holds the names added, or is empty when nothing was missing.
    return added;
}

void Create(const QString &path, const QString &adminName, const QString &adminPassword)
{
    if (QFileInfo::exists(path))
        throw DbError(DbError::Kind::Open, QStringLiteral("数据库文件 %1 已经存在，不会覆盖。").arg(path));
    if (adminName.trimmed().isEmpty() || adminPassword.trimmed().isEmpty())
        throw DbError(DbError::Kind::Statement, QStringLiteral("第一个管理员的用户名和密码不能为空。"));
    const QStringList statements = SchemaStatements();
    // The password is trimmed the same way as the emptiness check above before it is hashed.
    const QString hash = Passwords::Hash(adminPassword.trimmed());
    // The connection lives inside the try block, so it is closed during unwinding before the catch
    // removes the half-built file.
    try {
        CreatingConnection connection(path);
        QSqlQuery query(connection.db());
        // The statements run one by one, in script order.
        for (const QString &statement : statements)
            ExecOrThrow(query, statement);
        ExecOrThrow(query, QStringLiteral("INSERT INTO users (用户名, 密码, 角色) VALUES (?, ?, '管理员')"),
                    {adminName.trimmed(), hash});
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

void AddSample(const QString &path)
{
    struct Course { const char *number; const char *name; int credits; };
    static const Course courses[] = {
        {"C001", "高等数学", 5}, {"C002", "大学英语", 4}, {"C003", "C语言程序设计", 3},
        {"C004", "数据结构", 4}, {"C005", "大学物理", 3}, {"C006", "体育", 1},
    };
    static const char *const classes[] = {"计算机2101", "计算机2102", "软件工程2101"};
    static const char *const surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄"};
    static const char *const givenNames[] = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "婷", "强", "军"};
    static const char *const terms[] = {"2021-2022-1", "2021-2022-2"};

    // The write right is checked before the file is opened or anything is written.
    Rights::RequireWrite();
    CreatingConnection connection(path);
    QSqlQuery query(connection.db());
    // The sample rows are committed together at the end; the audit writer is given the same
    // database.
    ExecOrThrow(query, QStringLiteral("BEGIN IMMEDIATE"));
    Audit::Writer audit(connection.db());
    // Each row added is recorded like any other; one already there is left alone.
    const auto add = [&](const QString &table, const QStringList &columns, const QVariantList &values) {
        // One '?' per value: three values give "INSERT OR IGNORE INTO course VALUES (?,?,?)", so
        // the values must follow the table's column order.
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        ExecOrThrow(query, QStringLiteral("INSERT OR IGNORE INTO %1 VALUES (%2)").arg(table, marks.join(u',')), values);
        // One affected row means the row was inserted; zero means a row with the same key already
        // existed and was ignored, and nothing is recorded.
        if (query.numRowsAffected() == 1)
            audit.Record(table, {}, {columns, values});
    };
    const QStringList courseColumns{QStringLiteral("课程编号"), QStringLiteral("课程名称"), QStringLiteral("学分")};
    const QStringList studentColumns{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("性别"),
                                     QStringLiteral("班级"), QStringLiteral("年级"), QStringLiteral("联系电话")};
    const QStringList scoreColumns{QStringLiteral("学号"), QStringLiteral("课程编号"), QStringLiteral("分数"),
                                   QStringLiteral("开课学期")};
    for (const Course &course : courses)
        add(QStringLiteral("course"), courseColumns,
            {QString::fromUtf8(course.number), QString::fromUtf8(course.name), course.credits});
    int serial = 0;
    // Three classes of eight students give 24 students and 144 scores.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 8; ++i, ++serial) {
            // Year, class and seat are each padded to two digits: c = 0 and i = 2 give "20210103".
            const QString number = QStringLiteral("2021%1%2").arg(c + 1, 2, 10, QLatin1Char('0')).arg(i + 1, 2, 10, QLatin1Char('0'));
            // Serial 5 picks surname index 15 % 8 = 7 and given-name index 35 % 10 = 5.
            const QString name = QString::fromUtf8(surnames[(serial * 3) % 8]) + QString::fromUtf8(givenNames[(serial * 7) % 10]);
            add(QStringLiteral("stud"), studentColumns,
                {number, name, QString::fromUtf8(serial % 2 ? "女" : "男"), QString::fromUtf8(classes[c]),
                 QStringLiteral("2021"), QStringLiteral("138%1").arg(10000000 + serial * 7919)});
            for (int k = 0; k < 6; ++k) {
                // Scores fall between 52 and 99: serial 1 with k = 2 gives 52 + (13 + 34) % 48 =
                // 99.
                const int score = 52 + (serial * 13 + k * 17) % 48;
                add(QStringLiteral("score"), scoreColumns,
                    {number, QString::fromUtf8(courses[k].number), score, QString::fromUtf8(terms[k % 2])});
            }
        }
    }
    ExecOrThrow(query, QStringLiteral("COMMIT"));
}

} // namespace DatabaseFile
