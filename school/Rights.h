#pragma once

#include "db/DatabaseRules.h"
#include "school/Session.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Who may change what. Only a session whose role is exactly "管理员" may
// add, change or delete rows; anyone may change the own account's password.
// The data layer asks here before every write (through the school's
// DatabaseRules), so no window can forget it.
namespace Rights {

using Write = DatabaseRules::Write;

// The session may add, change and delete students, courses, scores and users.
bool CanWrite(const Session &session);
// Throws DbError (Kind::Denied) when it may not.
void RequireWrite(const Session &session);

// The check made before one row of `table` is written. `stored` holds the
// row's columns as read (for a change or delete), `changed` the columns a
// change assigns. Throws DbError (Kind::Denied) when the session may not.
void RequireWrite(const Session &session, const QString &table, Write kind, const QVariantMap &stored = {},
                  const QStringList &changed = {});

// The same for the program's own session (Module1::CurrentSession()), for
// windows that grey what their user may not do.
bool CanWrite();
void RequireWrite();

// For command-line tools: the session acts as an administrator, and what it
// writes is recorded under the tool's name rather than an account's.
void StartToolSession(const QString &tool);

} // namespace Rights
