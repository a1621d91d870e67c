// varnok-bench-gen: writes a large made-up school into a new database file,
// for the benchmarks. The first administrator is the pair of varnok.ini (the
// source tree's unless --ini names another).
//
//   varnok-bench-gen <file> [--students N] [--courses N] [--scores N] [--audit N] [--ini <varnok.ini>]

#include "SchoolData.h"

#include "db/DbError.h"
#include "school/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

namespace {

int Usage()
{
    // Every bad command line ends here with exit code 2, set apart from the 1 of a failed run.
    std::fputs("usage: varnok-bench-gen <file> [--students N] [--courses N] [--scores N] [--audit N] [--ini <varnok.ini>]\n"
               "       (defaults: 100000 students, 1000 courses, 2000000 scores, no audit rows)\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The database file must come first; an option in its place is a usage error.
    if (args.isEmpty() || args.at(0).startsWith(QLatin1String("--")))
        return Usage();
    const QString path = args.at(0);
    // The default settings file is fixed at build time to the source tree.
    QString ini = QStringLiteral(VARNOK_SOURCE_DIR "/varnok.ini");
    SchoolSize size;
    // Each option takes exactly one value; an option left without one is a usage error.
    for (int i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            return Usage();
        const QString option = args.at(i);
        const QString value = args.at(++i);
        // Starting true lets --ini, which parses nothing, pass the check below.
        bool ok = true;
        if (option == QLatin1String("--students"))
            size.students = value.toInt(&ok);
        else if (option == QLatin1String("--courses"))
            size.courses = value.toInt(&ok);
        else if (option == QLatin1String("--scores"))
            size.scores = value.toInt(&ok);
        else if (option == QLatin1String("--audit"))
            size.audit = value.toInt(&ok);
        else if (option == QLatin1String("--ini"))
            ini = value;
        else
            return Usage();
        // A count that is not a whole number rejects the whole command line.
        if (!ok)
            return Usage();
    }
    // Checked before any generation, so a wrong path fails at once.
    if (!QFileInfo::exists(ini)) {
        std::fprintf(stderr, "varnok-bench-gen: settings file not found: %s (give it with --ini)\n", qPrintable(ini));
        return 1;
    }
    const LoginDefaults admin = ReadLoginDefaults(ini);
    QElapsedTimer timer;
    timer.start();
    // Only database errors are caught here; they are reported and give exit code 1.
    try {
        GenerateSchool(path, size, admin.userName, admin.password);
    } catch (const DbError &error) {
        std::fprintf(stderr, "varnok-bench-gen: %s\n", error.message().toLocal8Bit().constData());
        return 1;
    }
    // The summary prints the counts asked for and the whole generation time in seconds.
    std::printf("varnok-bench-gen: %s: %d students, %d courses, %d scores, %d audit rows in %.1f s\n", qPrintable(path),
                size.students, size.courses, size.scores, size.audit, timer.elapsed() / 1000.0);
    return 0;
}
