#include "MsgBox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <vector>

namespace MsgBox {

namespace {

const QString kAppTitle = QStringLiteral("Varnok");
const QString kInformationTitle = QStringLiteral("提示");

// A box is only as wide as its text and buttons, and the window frame cuts a
// longer title short ("请选择记录" under "Varnok"). An empty row in the box's
// grid keeps it wide enough for the title beside the frame's icon and buttons.
void FitTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarControls;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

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
        // 是(Y) / 否(N): a message box answers a plain Y or N key press with
        // the button whose mnemonic it is.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        break;
    case Kind::SelectRecord:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Kind::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Kind::FileSaved:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::Ok);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("打开所在文件夹(&O)"));
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
    FitTitle(box);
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

void UseChineseSystemLocale()
{
    // LC_ALL outranks every other setting, and LANGUAGE may name another
    // language beside it: both say zh_CN while Qt reads them, then are put back.
    struct Saved {
        const char *name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved;
    for (const char *name : {"LC_ALL", "LANGUAGE"})
        saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qputenv("LANGUAGE", "zh_CN");
    (void)QLocale::system();
    for (const Saved &variable : saved) {
        if (variable.set)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
}

void SetPresenter(Presenter presenter)
{
    CurrentPresenter() = presenter ? std::move(presenter) : Presenter(ShowBox);
}

void Warning(QWidget *parent, const QString &text)
{
    CurrentPresenter()(parent, Message{Kind::Warning, QStringLiteral("警告"), text});
}

void Information(QWidget *parent, const QString &text)
{
    CurrentPresenter()(parent, Message{Kind::Information, kInformationTitle, text});
}

bool Question(QWidget *parent, const QString &text)
{
    return CurrentPresenter()(parent, Message{Kind::Question, QStringLiteral("确认"), text});
}

void SelectRecord(QWidget *parent)
{
    CurrentPresenter()(parent, Message{Kind::SelectRecord, kAppTitle, QStringLiteral("请选择记录")});
}

bool FileSaved(QWidget *parent, const QString &text)
{
    return CurrentPresenter()(parent, Message{Kind::FileSaved, kInformationTitle, text});
}

} // namespace MsgBox
