#pragma once

#include <functional>

class DataGrid;
class QMainWindow;
class QPoint;

// What a layer above the windows adds to them: exchange/ registers the main
// window's 数据 menu and every grid's context menu here, before main(), so
// that the windows name no header of it.
namespace Extensions {

using MainWindowMenus = std::function<void(QMainWindow *)>;
using GridMenu = std::function<void(DataGrid *, const QPoint &)>;

bool SetMainWindowMenus(MainWindowMenus install);
// Adds the registered menus to the main window (none when nothing registered).
void AddMainWindowMenus(QMainWindow *main);

bool SetGridMenu(GridMenu show);
// Runs the registered context menu of `grid` at `position` (its viewport's).
void ShowGridMenu(DataGrid *grid, const QPoint &position);

} // namespace Extensions
