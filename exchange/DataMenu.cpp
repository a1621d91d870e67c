/*
 * Builds the 数据 menu of main windows and the context menu of data grids, and carries out what they
 * offer: importing a sheet, exporting a grid's rows, backing up and restoring the database file,
 * and opening a transcript. An import reads the file, builds a plan compared with the existing
 * records and shows it in a preview. It goes round again when the clerk picks another sheet, or
 * when the write finds rows changed since the preview. Both menus are handed to Extensions during
 * static initialization. Failures end as message boxes, so no exception leaves these handlers.
 */
#include "DataMenu.h"

#include "Export.h"
#include "ExchangeUi.h"
#include "ImportPreview.h"
#include "TranscriptDialog.h"
#include "app/Extensions.h"
#include "app/Forms.h"
#include "app/grid_query/Adodc.h"
#include "app/grid_query/DataGrid.h"
#include "app/MsgBox.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "school/DatabaseBackup.h"
#include "db/DbError.h"
#include "school/Module1.h"
#include "school/Rights.h"

#include <QContextMenuEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>

namespace DataMenu {

namespace {

// The object name lets the entry be found with findChild. The menu is the connection's context, so
// the handler is disconnected when the menu is destroyed.
QAction *AddEntry(QMenu *menu, const char *name, const QString &text, bool enabled, std::function<void()> handler)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, std::move(handler));
    return action;
}

// The database file behind the program's connection string; "" for a server.
QString DatabaseFile()
{
    const QString connection = Module1::MakeConnectionString();
    // Any connection string that is not a file database gives "", which BackupDatabase and
    // RestoreDatabase take as a server and answer with advice instead.
    if (!DatabaseBackup::IsFileDatabase(connection))
        return {};
    return ParseConnectionString(connection).dataSource;
}

// The caption of the window and the day: 基础成绩信息管理-20261213.xlsx.
QString SuggestedExportName(const QWidget *window, bool excel, const QDate &day)
{
    const QString caption = ExchangeUi::FileNameOf(window ? window->windowTitle() : QString());
    // For CSV the same caption gives 基础成绩信息管理-20261213.csv; a missing window, or a caption
    // FileNameOf turns into "", gives 导出-20261213.csv.
    return QStringLiteral("%1-%2.%3")
        .arg(caption.isEmpty() ? QStringLiteral("导出") : caption, day.toString(QStringLiteral("yyyyMMdd")),
             excel ? QStringLiteral("xlsx") : QStringLiteral("csv"));
}

// What a grid lists, named for its sheet: its accessible name without the
// word 列表 ("成绩信息列表" holds 成绩信息), else its window's caption.
QString WhatGridLists(const QWidget *grid)
{
    QString name = grid->accessibleName();
    // chop(2) removes the two characters 列表; a name that is only "列表" becomes empty and falls back
    // to the window caption.
    if (name.endsWith(QStringLiteral("列表")))
        name.chop(2);
    return name.isEmpty() ? grid->window()->windowTitle() : name;
}

// The windows show the 数据 menu and the grids' context menu once this
// library is linked.
const bool kMenusRegistered = Extensions::SetMainWindowMenus(&Install) && Extensions::SetGridMenu(&ShowGridMenu);

} // namespace

bool MayChangeData()
{
    return Rights::CanWrite();
}

void Install(QMainWindow *main)
{
    QMenu *menu = main->menuBar()->addMenu(QStringLiteral("数据"));
    menu->setObjectName(QStringLiteral("sj_m5"));
    // Rights are read once, when the menu is installed, so the enabled state of the entries
    // reflects them at that moment; ImportFile checks them again when it runs.
    const bool admin = MayChangeData();
    AddEntry(menu, "drxs_m51", QStringLiteral("导入学生…"), admin, [main] { ImportFile(main, ImportKind::Students); });
    AddEntry(menu, "drkc_m52", QStringLiteral("导入课程…"), admin, [main] { ImportFile(main, ImportKind::Courses); });
    AddEntry(menu, "drcj_m53", QStringLiteral("导入成绩…"), admin, [main] { ImportFile(main, ImportKind::Scores); });
    menu->addSeparator();
    // Printing transcripts needs no write rights, so this entry is always enabled.
    AddEntry(menu, "dycjd_m54", QStringLiteral("打印成绩单…"), true, [main] { Forms::Show<TranscriptDialog>(main); });
    menu->addSeparator();
    AddEntry(menu, "bfsjk_m55", QStringLiteral("备份数据库…"), admin, [main] { BackupDatabase(main); });
    AddEntry(menu, "hfsjk_m56", QStringLiteral("恢复数据库…"), admin, [main] { RestoreDatabase(main); });
}

void ImportFile(QWidget *parent, ImportKind kind)
{
    if (!MayChangeData()) {
        MsgBox::Warning(parent, QStringLiteral("只有管理员才能导入数据。"));
        return;
    }
    const ImportTable &table = ImportTableOf(kind);
    const QString file = ExchangeUi::ChooseFile(parent, ExchangeUi::Purpose::Open,
                                                QStringLiteral("导入%1").arg(table.title), {},
                                                QStringLiteral("Excel 或 CSV 文件 (*.xlsx *.csv)"));
    if (file.isEmpty())
        return;
    try {
        // One connection serves every round of the loop: reading, planning and writing.
        const auto connection = Module1::Connect(Module1::MakeConnectionString());
        QList<quint32> conflicts;
        QString sheetName;   // "" until the clerk picks one of several sheets
        for (;;) {
            std::optional<ImportPlan> plan;
            {
                // The progress box lives only in this block, so it is gone before the preview
                // opens; the plan is declared outside the block so that it outlives the box.
                ExchangeUi::ProgressBox box(parent, QStringLiteral("正在读取 %1…").arg(QFileInfo(file).fileName()));
                Sheet sheet = ReadSheet(file, ImportChoice(kind, sheetName), box.progress());
                box.setLabel(QStringLiteral("正在与现有记录比较…"));
                plan = ImportPlan::Make(kind, std::move(sheet), connection, box.progress());
            }
            // Rows from a failed write are marked in the new plan; on the first round, and after a
            // sheet change, the list is empty.
            plan->markConflicts(conflicts);
            ImportPreview preview(*plan, file, parent);
            const int answer = preview.exec();
            if (answer == ImportPreview::SheetChosen) {
                sheetName = preview.ChosenSheet();
                // The old conflicts belong to the previous sheet, so choosing another sheet reads
                // the file again from the start with none marked.
                conflicts.clear();
                continue;
            }
            // Any other answer, such as closing the preview, leaves without writing.
            if (answer != QDialog::Accepted)
                return;
            try {
                ExchangeUi::ProgressBox box(parent, QStringLiteral("正在导入%1…").arg(table.title));
                // The clerk's choice from the preview is passed on to the write.
                const ImportResult result = WriteImport(*plan, *connection, preview.UpdateChosen(), box.progress());
                box.close();
                MsgBox::Information(parent, QStringLiteral("导入完成：新增 %1 行，更新 %2 行。").arg(result.added).arg(result.updated));
                return;
            } catch (const ImportConflict &conflict) {
                // Rows changed since this preview: read them again and show
                // the new preview with those rows marked.
                MsgBox::Warning(parent, conflict.message());
                // The loop then reads the file again and builds a fresh plan and preview.
                conflicts = conflict.rows();
            }
        }
    } catch (const FileError &error) {
        // These handlers sit outside the loop, so a failure in any round ends the whole import
        // with a single message.
        MsgBox::Warning(parent, error.message());
    } catch (const DbError &error) {
        MsgBox::Warning(parent, QStringLiteral("导入失败，没有写入任何记录：%1").arg(error.message()));
    } catch (const Cancelled &) {
        MsgBox::Information(parent, QStringLiteral("已取消导入，没有写入任何记录。"));
    }
}

void ExportRows(QWidget *parent, const QAbstractItemModel &model, bool excel, const QString &what)
{
    const QString file = ExchangeUi::ChooseFile(parent, ExchangeUi::Purpose::Save,
                                                excel ? QStringLiteral("导出到 Excel") : QStringLiteral("导出为 CSV"),
                                                SuggestedExportName(parent, excel, QDate::currentDate()),
                                                excel ? QStringLiteral("Excel 工作簿 (*.xlsx)") : QStringLiteral("CSV 文件 (*.csv)"));
    if (file.isEmpty())
        return;
    try {
        // The label uses the model's row count at the start; the final message uses the count the
        // export source reports.
        ExchangeUi::ProgressBox box(parent, QStringLiteral("正在导出 %1 行…").arg(model.rowCount()));
        const ModelSource source(model);
        if (excel)
            ExportXlsx(source, file, box.progress(), what);
        else
            ExportCsv(source, file, box.progress());
        box.close();
        ExchangeUi::ConfirmSaved(parent, QStringLiteral("已导出 %1 行到 %2。").arg(source.rowCount()).arg(QDir::toNativeSeparators(file)),
                                 file);
    } catch (const FileError &error) {
        MsgBox::Warning(parent, error.message());
    } catch (const Cancelled &) {
        MsgBox::Information(parent, QStringLiteral("已取消导出。"));
    }
}

void BackupDatabase(QWidget *parent)
{
    const QString source = DatabaseFile();
    if (source.isEmpty()) {
        MsgBox::Warning(parent, DatabaseBackup::ServerBackupAdvice());
        return;
    }
    const QString target = ExchangeUi::ChooseFile(parent, ExchangeUi::Purpose::Save, QStringLiteral("备份数据库"),
                                                  DatabaseBackup::SuggestedName(),
                                                  QStringLiteral("数据库文件 (*.mdb)"));
    if (target.isEmpty())
        return;
    // Comparing absolute paths makes a relative and an absolute spelling of the same path count as
    // equal.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath()) {
        MsgBox::Warning(parent, QStringLiteral("备份文件不能是当前的数据库文件。"));
        return;
    }
    try {
        ExchangeUi::ProgressBox box(parent, QStringLiteral("正在备份数据库…"));
        DatabaseBackup::Backup(source, target, box.progress());
        box.close();
        MsgBox::Information(parent, QStringLiteral("数据库已备份到 %1。").arg(target));
    } catch (const DbError &error) {
        MsgBox::Warning(parent, QStringLiteral("备份失败：%1").arg(error.message()));
    }
}

void RestoreDatabase(QWidget *parent)
{
    const QString current = DatabaseFile();
    if (current.isEmpty()) {
        MsgBox::Warning(parent, DatabaseBackup::ServerBackupAdvice());
        return;
    }
    const QString file = ExchangeUi::ChooseFile(parent, ExchangeUi::Purpose::Open, QStringLiteral("恢复数据库"), {},
                                                QStringLiteral("数据库文件 (*.mdb);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    try {
        // The file is checked before the question, so a file that cannot be restored is refused
        // without asking; its DbError reaches the catch below.
        DatabaseBackup::CheckRestorable(file);
        if (!MsgBox::Question(parent, QStringLiteral("将用 %1 替换当前数据库（当前数据库会先另存为 .bak 文件），是否继续？").arg(file)))
            return;
        ExchangeUi::ProgressBox box(parent, QStringLiteral("正在恢复数据库…"));
        // Restore returns the path of the .bak copy of the replaced database, which the final
        // message names.
        const QString bak = DatabaseBackup::Restore(file, current, box.progress());
        box.close();
        MsgBox::Information(parent, QStringLiteral("数据库已恢复。原来的数据库已保存为 %1。各窗口查询后显示恢复后的数据。").arg(bak));
    } catch (const DbError &error) {
        MsgBox::Warning(parent, error.message());
    }
}

std::unique_ptr<QMenu> GridMenu(DataGrid *grid, const QPoint &position)
{
    // The menu is a child of the grid; without a model it comes back empty.
    auto menu = std::make_unique<QMenu>(grid);
    const QAbstractItemModel *model = grid->model();
    if (!model)
        return menu;
    QWidget *window = grid->window();
    // An export is the whole list the grid shows: rows still being read are
    // waited for first.
    auto exportRows = [grid, window, model](bool excel) {
        // A grid without a data source is exported as its model stands.
        if (Adodc *rows = grid->DataSource())
            rows->WaitUntilRead();
        ExportRows(window, *model, excel, WhatGridLists(grid));
    };
    menu->addAction(QStringLiteral("导出到 Excel…"), grid, [exportRows] { exportRows(true); });
    menu->addAction(QStringLiteral("导出为 CSV…"), grid, [exportRows] { exportRows(false); });

    // The transcript entry needs both a 学号 and a 姓名 heading, though only the number is used. For
    // example, headings 学号, 姓名, 成绩 give 0 and 1. A right-click below the last row gives an invalid
    // index, so no entry is added.
    int numberColumn = -1, nameColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString heading = model->headerData(c, Qt::Horizontal).toString();
        if (heading == QStringLiteral("学号"))
            numberColumn = c;
        else if (heading == QStringLiteral("姓名"))
            nameColumn = c;
    }
    const QModelIndex at = grid->indexAt(position);
    if (numberColumn >= 0 && nameColumn >= 0 && at.isValid()) {
        const QString number = model->data(model->index(at.row(), numberColumn)).toString();
        menu->addSeparator();
        menu->addAction(QStringLiteral("成绩单"), grid, [window, number] {
            // The number is read when the menu is built, so the entry opens the student under the
            // click at that moment.
            Forms::Show<TranscriptDialog>(window).ChooseStudent(number);
        });
    }
    return menu;
}

void ShowGridMenu(DataGrid *grid, const QPoint &position)
{
    // exec blocks until the menu closes. The temporary unique_ptr then deletes the menu. The
    // position is in viewport coordinates, hence the mapping through the viewport.
    GridMenu(grid, position)->exec(grid->viewport()->mapToGlobal(position));
}

} // namespace DataMenu
