#pragma once

#include <QString>

// varnok.ini beside the program (read, never written): the log-in pair that
// pre-fills the log-in window and that a new database gives its first
// administrator.
struct LoginDefaults {
    QString userName;
    QString password;
};

LoginDefaults ReadLoginDefaults(const QString &iniPath);
QString DefaultIniPath();   // <program folder>/varnok.ini
