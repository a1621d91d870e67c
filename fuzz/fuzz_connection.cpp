// Any bytes as varnok.ini: the log-in pair and the [database] connection=
// line, read as the program reads them, the connection string parsed; and
// the whole input parsed as a connection string too. Parsed or refused with
// DbError, never a crash. What a server's connection string gives libpq
// reads back, through libpq's own parser, as exactly the pairs it named:
// no value spills into another key word, and no password or user is among
// them.
#include "FuzzFile.h"

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "school/Module1.h"
#include "school/Settings.h"

#include <QDir>
#include <QHash>
#include <QStringList>
#include <libpq-fe.h>

// The program's folder, where Settings looks for varnok.ini: here the
// folder the connection strings' files are resolved against.
QString Module1::ProgramFolder()
{
    return FileBaseFolder();
}

namespace {

// The pairs as the program splits them, keys lower-cased, the last value of
// a key kept; false when a part has no "=".
bool Pairs(const QString &text, QHash<QString, QString> &pairs)
{
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0) {
            if (!part.trimmed().isEmpty())
                return false;
            continue;
        }
        pairs.insert(part.left(eq).trimmed().toLower(), part.mid(eq + 1).trimmed());
    }
    return true;
}

// What libpq reads from `conninfo`: its key words with a value.
bool LibpqReads(const QString &conninfo, QHash<QString, QString> &read)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return false;
    }
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (option->val)
            read.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
    }
    PQconninfoFree(options);
    return true;
}

void Parse(const QString &text)
{
    ConnectionTarget target;
    try {
        target = ParseConnectionString(text);
    } catch (const DbError &) {
        return;
    }
    if (target.provider == ConnectionTarget::Provider::EmbeddedFile) {
        if (!QDir::isAbsolutePath(target.dataSource))
            __builtin_trap();
        return;
    }
    QHash<QString, QString> given;
    if (!Pairs(text, given) || given.contains(QStringLiteral("password")) || !target.password.isEmpty())
        __builtin_trap();   // parsed what the program refuses, or a password came along
    QHash<QString, QString> read;
    if (!LibpqReads(target.conninfo, read)) {
        // libpq takes C strings: a NUL cuts a quoted value short, and the
        // unclosed quote is refused when the program connects.
        if (!target.conninfo.contains(QChar(0)))
            __builtin_trap();
        return;
    }
    given.remove(QStringLiteral("provider"));
    given.remove(QStringLiteral("user"));
    given.insert(QStringLiteral("connect_timeout"), given.value(QStringLiteral("connect_timeout"), QStringLiteral("10")));
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (read.value(it.key()) != it.value())
            __builtin_trap();   // a value libpq reads otherwise than it was written
    }
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        // libpq fills some key words from the environment or its defaults
        // only when asked to connect: PQconninfoParse gives what the text says.
        if (!given.contains(it.key()))
            __builtin_trap();   // a key word no pair named
    }
    if (target.database != given.value(QStringLiteral("dbname")))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzFile(data, size, ".ini");
    (void)ReadLoginDefaults(path);
    Parse(ReadDatabaseConnection(path));
    Parse(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
