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

// A progress box over `parent` that shows up when the work takes a while.
class ProgressBox {
public:
    ProgressBox(QWidget *parent, const QString &label);
    ~ProgressBox();
    void setLabel(const QString &label);
    // Moves the bar; false once the user pressed 取消.
    Progress progress();

private:
    std::unique_ptr<QProgressDialog> dialog_;
};

// The folder where files are offered first: the last one used.
QString LastFolder();
void RememberFolder(const QString &file);

} // namespace ExchangeUi
