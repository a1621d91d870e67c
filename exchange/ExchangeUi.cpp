#include "ExchangeUi.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

namespace ExchangeUi {

namespace {
Chooser g_chooser;
QString g_folder;
} // namespace

void SetChooser(Chooser chooser)
{
    g_chooser = std::move(chooser);
}

QString LastFolder()
{
    return g_folder.isEmpty() ? QDir::homePath() : g_folder;
}

void RememberFolder(const QString &file)
{
    if (!file.isEmpty())
        g_folder = QFileInfo(file).absolutePath();
}

QString ChooseFile(QWidget *parent, Purpose purpose, const QString &caption, const QString &suggested,
                   const QString &filter)
{
    QString file;
    if (g_chooser) {
        file = g_chooser(purpose, suggested);
    } else if (purpose == Purpose::Open) {
        file = QFileDialog::getOpenFileName(parent, caption, LastFolder(), filter);
    } else {
        file = QFileDialog::getSaveFileName(parent, caption, QDir(LastFolder()).filePath(suggested), filter);
    }
    RememberFolder(file);
    return file;
}

ProgressBox::ProgressBox(QWidget *parent, const QString &label)
    : dialog_(std::make_unique<QProgressDialog>(label, QStringLiteral("取消"), 0, 1000, parent))
{
    dialog_->setWindowTitle(QStringLiteral("Varnok"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(400);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumWidth(360);
    dialog_->setValue(0);
}

ProgressBox::~ProgressBox() = default;

void ProgressBox::setLabel(const QString &label)
{
    dialog_->setLabelText(label);
    dialog_->setValue(0);
}

Progress ProgressBox::progress()
{
    QProgressDialog *dialog = dialog_.get();
    return [dialog](qint64 done, qint64 total) {
        dialog->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
        return !dialog->wasCanceled();
    };
}

} // namespace ExchangeUi
