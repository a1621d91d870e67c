#include "MsgBox.h"

#include <QMessageBox>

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
