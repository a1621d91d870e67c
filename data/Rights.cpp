/*
 * Decides whether the session may write: only the administrator role may, except that any user may
 * change just the password of the own users row, and the audit table refuses writes from everyone,
 * administrators included.
 */
#include "Rights.h"

#include "Audit.h"
#include "DbError.h"
#include "Module1.h"

namespace Rights {

namespace {
const QString kAdministrator = QStringLiteral("管理员");

DbError Denied()
{
    return DbError(DbError::Kind::Denied, QStringLiteral("只有管理员可以添加、修改或删除数据，未保存。"));
}
} // namespace

bool CanWrite()
{
    return Module1::CurrentUserRole == kAdministrator;
}

void RequireWrite()
{
    if (!CanWrite())
        throw Denied();
}

void RequireWrite(const QString &table, Write kind, const QVariantMap &stored, const QStringList &changed)
{
    if (table.compare(Audit::kTable, Qt::CaseInsensitive) == 0)
        throw DbError(DbError::Kind::Denied, QStringLiteral("操作记录不能添加、修改或删除。"));
    if (CanWrite())
        return;
    // Everyone keeps the own password; the window has checked the old one.
    const bool ownPassword = table.compare(QLatin1String("users"), Qt::CaseInsensitive) == 0 && kind == Write::Change
        && !Module1::CurrentUserName.isEmpty()
        && stored.value(QStringLiteral("用户名")).toString() == Module1::CurrentUserName
        && changed == QStringList{QStringLiteral("密码")};
    if (!ownPassword)
        throw Denied();
}

void StartToolSession(const QString &tool)
{
    // The name gets a tool suffix and the role becomes the administrator one, so CanWrite() holds
    // for the tool.
    Module1::CurrentUserName = tool + QStringLiteral("（工具）");
    Module1::CurrentUserRole = kAdministrator;
}

} // namespace Rights
