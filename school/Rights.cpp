/*
 * Write permission comes down to the administrator role. The per-row check first refuses any write
 * to the audit table whatever the role, then lets administrators through, and lets anyone else
 * only change their own users row when the change assigns nothing but the password column. The
 * forms without a session apply the same checks to the windows' current session.
 */
#include "school/Rights.h"

#include "school/Audit.h"
#include "school/Module1.h"

#include "db/DbError.h"

namespace Rights {

namespace {
DbError Denied()
{
    return DbError(DbError::Kind::Denied, QStringLiteral("只有管理员可以添加、修改或删除数据，未保存。"));
}
} // namespace

bool CanWrite(const Session &session)
{
    return IsAdministrator(session);
}

void RequireWrite(const Session &session)
{
    if (!CanWrite(session))
        throw Denied();
}

void RequireWrite(const Session &session, const QString &table, Write kind, const QVariantMap &stored,
                  const QStringList &changed)
{
    // Checked before CanWrite, so even an administrator may not touch the audit table.
    if (table.compare(Audit::kTable, Qt::CaseInsensitive) == 0)
        throw DbError(DbError::Kind::Denied, QStringLiteral("操作记录不能添加、修改或删除。"));
    if (CanWrite(session))
        return;
    // Everyone keeps the own password; the window has checked the old one.
    const bool ownPassword = table.compare(QLatin1String("users"), Qt::CaseInsensitive) == 0 && kind == Write::Change
        && !session.userName.isEmpty() && stored.value(QStringLiteral("用户名")).toString() == session.userName
        && changed == QStringList{QStringLiteral("密码")};
    if (!ownPassword)
        throw Denied();
}

bool CanWrite()
{
    return CanWrite(Module1::CurrentSession());
}

void RequireWrite()
{
    RequireWrite(Module1::CurrentSession());
}

void StartToolSession(const QString &tool)
{
    // AdministratorRole() makes CanWrite true for the tool, and the suffix marks the recorded name
    // as a tool's.
    Module1::SetCurrentUser(tool + QStringLiteral("（工具）"), AdministratorRole());
}

} // namespace Rights
