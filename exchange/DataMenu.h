#pragma once

#include "ImportPlan.h"

#include <memory>

class QAbstractItemModel;
class QMainWindow;
class QMenu;
class QPoint;
class DataGrid;
class QWidget;

// The main window's 数据 menu and the context menu of every grid.
namespace DataMenu {

// Adds 数据 after the main window's menus: 导入学生… 导入课程… 导入成绩…,
// 打印成绩单…, 备份数据库… 恢复数据库…. Import, backup and restore are
// for administrators only (greyed for everyone else).
void Install(QMainWindow *main);

// Only an administrator may import, back up or restore.
bool MayChangeData();

// Choose a file, read it, show the preview, write what the user chose.
void ImportFile(QWidget *parent, ImportKind kind);
void BackupDatabase(QWidget *parent);
void RestoreDatabase(QWidget *parent);

// Saves the rows `model` shows now to a file the user chooses, suggested
// as the window's caption and the day ("基础成绩信息管理-20261213.xlsx"), on a
// sheet named `what` (what the rows are), then says where it went and offers
// to open its folder.
void ExportRows(QWidget *parent, const QAbstractItemModel &model, bool excel, const QString &what);

// The grid's context menu at `position` (in the grid's viewport): 导出到
// Excel…, 导出为 CSV…, and 成绩单 on a row of a grid that lists students by
// 学号 and 姓名. ShowGridMenu() builds and runs it.
std::unique_ptr<QMenu> GridMenu(DataGrid *grid, const QPoint &position);
void ShowGridMenu(DataGrid *grid, const QPoint &position);

} // namespace DataMenu
