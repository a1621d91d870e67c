/*
 * Holds the file chooser, the folder opener and the last-used folder as file-local state, each of
 * which tests may replace. ChooseFile asks the replacement chooser when one is set, and otherwise
 * a Qt open or save dialog starting in LastFolder(); either way it remembers the chosen file's
 * folder for the next call. ProgressBox owns a window-modal QProgressDialog on a 0 to 1000 scale.
 * The callback from progress() holds the dialog's raw pointer, so it must not be called after
 * close() or after the box is destroyed.
 */
#include "ExchangeUi.h"

#include "app/MsgBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QUrl>

namespace ExchangeUi {

namespace {
Chooser g_chooser;
FolderOpener g_opener;
QString g_folder;
} // namespace

void SetFolderOpener(FolderOpener opener)
{
    g_opener = std::move(opener);
}

bool OpenFolder(const QString &folder)
{
    if (g_opener)
        return g_opener(folder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void ConfirmSaved(QWidget *parent, const QString &text, const QString &file)
{
    // Nothing more happens unless the user accepts the offer to open the folder.
    if (!MsgBox::FileSaved(parent, text))
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (!OpenFolder(folder))
        MsgBox::Information(parent, QStringLiteral("这台电脑上没有可以打开文件夹的程序（文件管理器）。文件在这个文件夹里：\n%1")
                                        .arg(QDir::toNativeSeparators(folder)));
}

QString FileNameOf(const QString &name)
{
    QString clean;
    for (const QChar c : name) {
        // Drops the characters Windows reserves and every control character, then trims, so "a/b:c
        // " becomes "abc".
        if (!QStringView(u"/\\:*?\"<>|").contains(c) && c.unicode() >= 0x20)
            clean += c;
    }
    return clean.trimmed();
}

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
    // An empty file, meaning the user cancelled, keeps the earlier folder.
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
        // The suggested name is joined to the last folder, so the dialog opens there with the name
        // filled in.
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
    // The box appears only if the work lasts longer than 400 ms. With auto close and reset off, it
    // stays at 100 % until close().
    dialog_->setMinimumDuration(400);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumWidth(360);
    dialog_->setValue(0);
}

ProgressBox::~ProgressBox() = default;

void ProgressBox::setLabel(const QString &label)
{
    if (!dialog_)
        return;
    dialog_->setLabelText(label);
    // Each new label starts its phase with an empty bar.
    dialog_->setValue(0);
}

void ProgressBox::close()
{
    dialog_.reset();
}

Progress ProgressBox::progress()
{
    QProgressDialog *dialog = dialog_.get();
    return [dialog](qint64 done, qint64 total) {
        // For example, done 5 of total 8 gives 5*1000/8 = 625. A total of 0 shows 0, and the min
        // keeps done > total at 1000.
        dialog->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
        return !dialog->wasCanceled();
    };
}

} // namespace ExchangeUi
