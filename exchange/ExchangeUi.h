#pragma once

#include "Sheet.h"

#include <QString>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// What the exchange windows share: choosing a file, and a progress box with
// 取消 for long work.
namespace ExchangeUi {

enum class Purpose { Open, Save };

// Asks for a file; "" when the user gave none. Tests replace the chooser.
QString ChooseFile(QWidget *parent, Purpose purpose, const QString &caption, const QString &suggested,
                   const QString &filter);
using Chooser = std::function<QString(Purpose purpose, const QString &suggested)>;
void SetChooser(Chooser chooser);   // an empty chooser restores the file dialogs

// Opens a folder in the desktop's file manager; false when the desktop has
// none to open it with. Tests replace the opener.
bool OpenFolder(const QString &folder);
using FolderOpener = std::function<bool(const QString &folder)>;
void SetFolderOpener(FolderOpener opener);   // an empty opener restores the desktop's

// Says that `file` was written (`text` names it) and opens its folder when
// the user asks; where nothing can open it, says so and gives the folder.
void ConfirmSaved(QWidget *parent, const QString &text, const QString &file);

// A name for a file suggested in a save dialog: `name` without the
// characters a file name cannot hold.
QString FileNameOf(const QString &name);

// A progress box over `parent` that shows up when the work takes a while.
class ProgressBox {
public:
    ProgressBox(QWidget *parent, const QString &label);
    ~ProgressBox();
    void setLabel(const QString &label);
    // Moves the bar; false once the user pressed 取消.
    Progress progress();
    // Takes the box away for good: a finished job's message must not sit
    // under a box still at 100 % with 取消 (its show timer would bring it up
    // again while the message waits).
    void close();

private:
    std::unique_ptr<QProgressDialog> dialog_;
};

// The folder where files are offered first: the last one used.
QString LastFolder();
void RememberFolder(const QString &file);

} // namespace ExchangeUi
