#include "Forms.h"
#include "Login.h"
#include "MsgBox.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    MsgBox::UseChineseSystemLocale();   // before Qt first reads it
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnok"));
    MsgBox::InstallTranslations();

    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    Forms::CenterOnScreen(login);
    return app.exec();
}
