#pragma once

#include "db/Session.h"

#include <QString>

// What the school reads of a session (db/Session.h): its role.

// The role that may add, change and delete: exactly "管理员".
inline QString AdministratorRole()
{
    return QStringLiteral("管理员");
}

inline bool IsAdministrator(const Session &session)
{
    return session.role == AdministratorRole();
}
