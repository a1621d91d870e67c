#include "Forms.h"
#include "Login.h"
#include "MsgBox.h"
#include "WindowLog.h"
#include "school/Installation.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before Qt looks for a display, so that it works anywhere.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(Installation::VersionText(QStringLiteral("varnok")).toUtf8().constData(), stdout);
        return 0;
    }
    MsgBox::UseChineseSystemLocale();   // before Qt first reads it
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnok"));
    QApplication::setApplicationVersion(Installation::Version());
    MsgBox::InstallTranslations();
    InstallWindowLogWhenAsked();

    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    Forms::CenterOnScreen(login);
    return app.exec();
}
