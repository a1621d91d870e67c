/*
 * Reads the log-in pair from an INI file, empty text for a missing key, and places varnok.ini in
 * the program folder.
 */
#include "Settings.h"

#include "Module1.h"

#include <QSettings>

LoginDefaults ReadLoginDefaults(const QString &iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    LoginDefaults defaults;
    defaults.userName = settings.value(QStringLiteral("login/user")).toString();
    defaults.password = settings.value(QStringLiteral("login/password")).toString();
    return defaults;
}

QString DefaultIniPath()
{
    return Module1::ProgramFolder() + QStringLiteral("/varnok.ini");
}
