#pragma once

#include <QString>

// Who is writing: the logged-in account (or a tool acting as administrator)
// and its role. Rights and the audit trail take it as an argument; the
// program's own session is Module1::CurrentSession(), made from the two
// public strings that the log-in and the main window set.
struct Session {
    QString userName;
    QString role;

    static QString AdministratorRole() { return QStringLiteral("管理员"); }
    // Only a role of exactly "管理员" may add, change and delete.
    bool isAdministrator() const { return role == AdministratorRole(); }
};
