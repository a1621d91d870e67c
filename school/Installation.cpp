/*
 * Answers from values fixed at build time, and the build stops if any is undefined: the version,
 * whether the program runs from the package's folder, and where the shared settings lie.
 * WithCreateAdvice relies on RunsInstalled to decide whether an open failure gets the creating
 * command appended.
 */
#include "school/Installation.h"

#include "school/Module1.h"

#include <QDir>
#include <QFileInfo>

// Set by packaging/CMakeLists.txt, from the version of the project and the
// folders the package installs into.
#ifndef VARNOK_VERSION
#error "VARNOK_VERSION is not defined"
#endif
#ifndef VARNOK_INSTALLED_BINDIR
#error "VARNOK_INSTALLED_BINDIR is not defined"
#endif
#ifndef VARNOK_SYSTEM_INI
#error "VARNOK_SYSTEM_INI is not defined"
#endif

namespace Installation {

QString Version()
{
    return QStringLiteral(VARNOK_VERSION);
}

QString VersionText(const QString &program)
{
    return program + u' ' + Version()
           + QStringLiteral("\n本程序是自由软件，依照 GNU 通用公共许可证第 3 版或（由您选择）任何更新的版本发布。\n"
                            "本程序不提供任何担保。\n");
}

bool RunsInstalled()
{
    // cleanPath drops trailing slashes and "." parts, so the same folder written differently still
    // compares equal.
    return QDir::cleanPath(Module1::ProgramFolder()) == QStringLiteral(VARNOK_INSTALLED_BINDIR);
}

QString SystemIniPath()
{
    return QStringLiteral(VARNOK_SYSTEM_INI);
}

DbError WithCreateAdvice(const DbError &error, const QString &databasePath)
{
    // All four must fail for advice: an existing file, for instance, returns the error unchanged.
    if (!RunsInstalled() || error.kind() != DbError::Kind::Open || databasePath.isEmpty()
        || QFileInfo::exists(databasePath))
        return error;
    return DbError(error.kind(),
                   error.message()
                       + QStringLiteral("\n数据库还没有建立。请系统管理员在终端中运行：\nsudo varnok-db create %1")
                             .arg(databasePath),
                   error.field());
}

} // namespace Installation
