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
};

struct Message {
    Kind kind;
    QString title;
    QString text;
};

// Shows a warning ("警告") and waits for OK.
void Warning(QWidget *parent, const QString &text);
// Asks a Yes/No question ("确认"); true only for Yes.
bool Question(QWidget *parent, const QString &text);
// "请选择记录", titled with the application's name.
void SelectRecord(QWidget *parent);

// Loads Qt's Chinese translations so that the standard buttons read 确定, 是
// and 否. Returns false when they are not installed.
bool InstallTranslations();

// Room a window frame takes beside its title: icon and three buttons, in pixels.
constexpr int kTitleBarControls = 160;

// Shows a box and returns true when the user chose Yes. Tests replace it with
// one that records the message and answers it.
using Presenter = std::function<bool(QWidget *parent, const Message &message)>;
void SetPresenter(Presenter presenter);   // an empty presenter restores the real boxes

} // namespace MsgBox
