/*
 * Writes each fuzz input to one temporary file per process and returns its path, for readers that
 * take a file name.
 */
#include "FuzzFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

QString FuzzFile(const uint8_t *data, size_t size, const char *suffix)
{
    // Built once from the process id, so every input overwrites the same file.
    static const QString path = QDir::tempPath() + QStringLiteral("/varnok-fuzz-%1%2")
                                                       .arg(QCoreApplication::applicationPid())
                                                       .arg(QString::fromLatin1(suffix));
    QFile file(path);
    // Truncate drops bytes a longer earlier input left; a failed open still returns the path.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}
