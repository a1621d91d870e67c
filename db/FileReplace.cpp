#include "db/FileReplace.h"

#include <QFile>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The new file's bytes reach the disk before its name replaces the old one.
void FlushToDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
#ifdef Q_OS_WIN
    FlushFileBuffers(HANDLE(_get_osfhandle(file.handle())));
#else
    ::fsync(file.handle());
#endif
}

} // namespace

bool ReplaceFile(const QString &part, const QString &target)
{
    FlushToDisk(part);
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(part.utf16()), reinterpret_cast<const wchar_t *>(target.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    // rename() replaces an existing target atomically.
    return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}
