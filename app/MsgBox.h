#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every message the program shows goes through here, in one of three kinds.
namespace MsgBox {

enum class Kind {
    Warning,        // title "警告", warning icon, OK
    Question,       // title "确认", no icon, 是(Y)/否(N), also answered by the Y and N keys
    SelectRecord,   // "请选择记录", no icon, title "Varnok"
    Information,    // title "提示", information icon, OK: what the program's own windows report
    FileSaved,      // title "提示", information icon, 打开所在文件夹(O) and 确定
};

struct Message {
    Kind kind;
    QString title;
    QString text;
};

// Shows a warning ("警告") and waits for OK.
void Warning(QWidget *parent, const QString &text);
// A report of work done ("提示", information icon) and waits for OK: the
// windows beyond the school's original set say so, where those keep "警告".
void Information(QWidget *parent, const QString &text);
// Asks a Yes/No question ("确认"); true only for Yes.
bool Question(QWidget *parent, const QString &text);
// "请选择记录", titled with the application's name.
void SelectRecord(QWidget *parent);
// Says that a file was written (`text` names it); true when the user chose
// 打开所在文件夹.
bool FileSaved(QWidget *parent, const QString &text);

// Loads Qt's Chinese translations so that the standard buttons read 确定, 是
// and 否, and Qt's own dialogs (the file dialog, the print preview) speak
// Chinese. Returns false when they are not installed.
bool InstallTranslations();

// Qt's dialogs word file sizes and dates in Qt's system locale ("12 bytes",
// "December"); the program reads it as zh_CN ("12 字节", "十二月"). Qt reads
// it once, from the environment, at its first use: call this before the
// QApplication is made. The C library's own locale, which the application
// object sets up from the environment, is left as the user has it.
void UseChineseSystemLocale();

// Room a window frame takes beside its title: icon and three buttons, in pixels.
constexpr int kTitleBarControls = 160;

// Shows a box and returns true when the user chose Yes (打开所在文件夹). Tests replace it with
// one that records the message and answers it.
using Presenter = std::function<bool(QWidget *parent, const Message &message)>;
void SetPresenter(Presenter presenter);   // an empty presenter restores the real boxes

} // namespace MsgBox
