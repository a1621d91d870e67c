#include "school/Logins.h"

#include "school/Module1.h"
#include "school/ServerRoles.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Driver.h"

namespace Logins {

namespace {

ConnectionTarget ProgramTarget()
{
    return ParseConnectionString(Module1::MakeConnectionString());
}

// Whether the database `target` names may keep the accounts as its own log-ins.
bool KeepsAccounts(const ConnectionTarget &target)
{
    return Driver::For(target.provider).hasFeature(DriverFeature::ServerAccounts);
}

// The server login of `user` in the school the program's connection reaches.
QString ServerLogin(const ConnectionTarget &target, const QString &user)
{
    const QString database = Driver::For(target.provider).databaseName(target);
    if (database.isEmpty())
        throw DbError(DbError::Kind::Open,
                      QStringLiteral("varnok.ini 的 [database] 连接没有写明数据库名：请加上 dbname=（学校数据库的名字）。"));
    return ServerRoles::LoginName(database, user);
}

} // namespace

LogInResult LogIn(const QString &user, const QString &password)
{
    LogOut();
    const ConnectionTarget target = ProgramTarget();
    if (!KeepsAccounts(target))
        return LogInResult::ByAccountTable;
    if (!target.user.isEmpty()) {
        // One account named for every desk: only a database still shared by
        // one role works so; where each person logs in, that is refused.
        const std::shared_ptr<Connection> connection = Module1::Connect(Module1::MakeConnectionString());
        if (ServerRoles::InPlace(*connection))
            throw DbError(DbError::Kind::Open,
                          QStringLiteral("varnok.ini 的 [database] 连接中写了 user=%1，但这个数据库的每个人都用自己的用户名和密码登录："
                                         "请删去 user=%1 后再登录。").arg(target.user));
        return LogInResult::ByAccountTable;
    }
    if (user.isEmpty() || password.isEmpty())
        return LogInResult::Refused;
    const QString login = ServerLogin(target, user);
    if (!Driver::For(target.provider).acceptsLogIn(target, login, password))
        return LogInResult::Refused;
    // The pair goes with every connection from now on; the log-in window
    // names the user once the users table has the account.
    Session session = Module1::CurrentSession();
    session.logIn = {login, password};
    session.target = session.on(target).target;
    Module1::StartSession(std::move(session));
    return LogInResult::Accepted;
}

bool PasswordTypedAtLogIn()
{
    try {
        return KeepsAccounts(ProgramTarget());
    } catch (const DbError &) {
        return false;   // the log-in itself says what is wrong with the settings
    }
}

void LogOut()
{
    Session session = Module1::CurrentSession();
    session.logIn = {};
    session.target = {};
    Module1::StartSession(std::move(session));
}

bool KeptByServer()
{
    return !Module1::CurrentSession().logIn.login.isEmpty();
}

bool Verify(const QString &user, const QString &password)
{
    const ConnectionTarget target = ProgramTarget();
    return !user.isEmpty() && !password.isEmpty()
        && Driver::For(target.provider).acceptsLogIn(target, ServerLogin(target, user), password);
}

void Add(const QString &user, const QString &password, const QString &role)
{
    const ConnectionTarget target = ProgramTarget();
    ServerRoles::RequireAccountName(Driver::For(target.provider).databaseName(target), user);
    const std::shared_ptr<Connection> connection = Module1::Connect(Module1::MakeConnectionString());
    connection->inTransaction([&] { ServerRoles::CreateAccount(*connection, user, password, role); });
}

void SetPassword(const QString &user, const QString &password)
{
    const std::shared_ptr<Connection> connection = Module1::Connect(Module1::MakeConnectionString());
    const bool own = KeptByServer() && user == Module1::CurrentUserName();
    connection->inTransaction([&] {
        if (own)
            ServerRoles::SetOwnPassword(*connection, password);
        else
            ServerRoles::SetPassword(*connection, user, password);
    });
    // The connections opened from now on log in with the new one.
    if (own) {
        Session session = Module1::CurrentSession();
        session.logIn.password = password;
        session.target = session.on(ProgramTarget()).target;
        Module1::StartSession(std::move(session));
    }
}

} // namespace Logins
