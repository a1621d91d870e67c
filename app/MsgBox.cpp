#include "MsgBox.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace MsgBox {

namespace {

const QString kAppTitle = QStringLiteral("Varnok");

bool ShowBox(QWidget *parent, const Message &message)
{
    QMessageBox box(parent);
    box.setWindowTitle(message.title);
    box.setText(message.text);
    switch (message.kind) {
    case Kind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Kind::Question:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Plain 是 / 否, without the translations' keyboard hints.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否"));
        break;
    case Kind::SelectRecord:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    return box.exec() == QMessageBox::Yes;
}

Presenter &CurrentPresenter()
{
    static Presenter presenter = ShowBox;
    return presenter;
}

} // namespace

bool InstallTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void SetPresenter(Presenter presenter)
{
    CurrentPresenter() = presenter ? std::move(presenter) : Presenter(ShowBox);
}

void Warning(QWidget *parent, const QString &text)
{
    CurrentPresenter()(parent, Message{Kind::Warning, QStringLiteral("警告"), text});
}

bool Question(QWidget *parent, const QString &text)
{
    return CurrentPresenter()(parent, Message{Kind::Question, QStringLiteral("确认"), text});
}

void SelectRecord(QWidget *parent)
{
    CurrentPresenter()(parent, Message{Kind::SelectRecord, kAppTitle, QStringLiteral("请选择记录")});
}

} // namespace MsgBox
