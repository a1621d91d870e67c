#include "Forms.h"
#include "Login.h"
#include "MsgBox.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnok"));
    MsgBox::InstallTranslations();

    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    Forms::CenterOnScreen(login);
    return app.exec();
}
