// Any text as the 用户名 typed into 添加用户: the window's checks (not empty
// once trimmed, no hidden character), the look-up of a name already taken,
// the data layer's check of the write, and on a server the check that the
// server can hold the name as a login. The first input byte picks how the
// rest is read: UTF-8, or UTF-16 code units as a paste can bring them
// (halves of a surrogate pair included).
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/SqlStatement.h"
#include "school/DatabaseFile.h"
#include "school/ServerRoles.h"
#include "school/Tables.h"

#include <QStringList>

// ServerRoles.cpp is linked for its name checks; the server work beside
// them needs the whole data layer and is never reached here: these stand
// in for what it calls, and stop the run if it ever is.
const DriverBehavior &Connection::behavior() const { __builtin_trap(); }
void ExecOrThrow(QSqlQuery &, const QString &, const QVariantList &) { __builtin_trap(); }
QStringList FirstColumn(QSqlDatabase &, const QString &, const QVariantList &) { __builtin_trap(); }
QString QuoteName(const QString &) { __builtin_trap(); }
QStringList DatabaseFile::SqlStatements(const QString &) { __builtin_trap(); }

namespace {

QString Typed(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const char *text = reinterpret_cast<const char *>(data + 1);
    if (data[0] & 1)
        return QString(reinterpret_cast<const QChar *>(text), qsizetype((size - 1) / 2));
    return QString::fromUtf8(text, qsizetype(size - 1));
}

bool HasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = Typed(data, size).trimmed();   // as the box is read
    if (name.isEmpty() || Tables::HasHiddenCharacter(name))
        return 0;   // refused in the window

    // The name is bound, never pasted into the statement that runs.
    static const QString lookUp = QStringLiteral("select 用户名 from users where 用户名='%1'");
    static const QString prepared = SqlStatement(lookUp, {QStringLiteral("x")}).preparedSql();
    const SqlStatement statement(lookUp, {name});
    if (statement.preparedSql() != prepared || statement.boundValues() != QStringList{name})
        __builtin_trap();
    QString shown = name;
    shown.replace(u'\'', QLatin1String("''"));
    if (statement.text() != QStringLiteral("select 用户名 from users where 用户名='%1'").replace(QLatin1String("%1"), shown))
        __builtin_trap();

    // What the window lets through, the data layer's own check takes.
    try {
        Tables::CheckValue(QStringLiteral("users"), QStringLiteral("用户名"), name);
    } catch (const DbError &) {
        __builtin_trap();
    }

    // On a server: refused, or a login name the server holds whole.
    try {
        ServerRoles::RequireAccountName(QStringLiteral("varnok"), name);
    } catch (const DbError &) {
        return 0;
    }
    const QString login = ServerRoles::LoginName(QStringLiteral("varnok"), name);
    const QByteArray bytes = login.toUtf8();
    if (bytes.size() > 63 || QString::fromUtf8(bytes) != login || HasControl(login) || !login.endsWith(name))
        __builtin_trap();
    return 0;
}
