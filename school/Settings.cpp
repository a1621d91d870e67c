#include "school/Settings.h"

#include "school/Installation.h"
#include "school/Module1.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

LoginDefaults ReadLoginDefaults(const QString &iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    LoginDefaults defaults;
    defaults.userName = settings.value(QStringLiteral("login/user")).toString();
    defaults.password = settings.value(QStringLiteral("login/password")).toString();
    return defaults;
}

bool IsShippedPassword(const QString &password)
{
    const QString shipped = ReadLoginDefaults(DefaultIniPath()).password.trimmed();
    return !shipped.isEmpty() && password.trimmed() == shipped;
}

QString DefaultIniPath()
{
    const QString beside = Module1::ProgramFolder() + QStringLiteral("/varnok.ini");
    // Installed, every desk shares /etc/varnok/varnok.ini; a file beside the
    // program still wins, as it does in a build folder.
    if (Installation::RunsInstalled() && !QFileInfo::exists(beside))
        return Installation::SystemIniPath();
    return beside;
}

QString ReadDatabaseConnection(const QString &iniPath)
{
    // Read as one raw line: QSettings would split the value at its ";" pairs
    // or its "," and the connection string has both kinds of text.
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.compare(QLatin1String("[database]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inSection && eq > 0 && line.left(eq).trimmed().compare(QLatin1String("connection"), Qt::CaseInsensitive) == 0) {
            QString value = line.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}
