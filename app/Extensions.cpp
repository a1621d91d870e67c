/*
 * Keeps one registered main-window menu installer and one grid context menu in function-local
 * statics. The Set functions replace them, and the Add and Show functions run them only when set.
 */
#include "app/Extensions.h"

namespace Extensions {

namespace {

MainWindowMenus &MainMenus()
{
    // A function-local static is built on first use, so a registration made during another file's
    // static initialization still finds it ready.
    static MainWindowMenus install;
    return install;
}

GridMenu &GridMenus()
{
    static GridMenu show;
    return show;
}

} // namespace

bool SetMainWindowMenus(MainWindowMenus install)
{
    MainMenus() = std::move(install);
    return true;
}

void AddMainWindowMenus(QMainWindow *main)
{
    if (MainMenus())
        MainMenus()(main);
}

bool SetGridMenu(GridMenu show)
{
    GridMenus() = std::move(show);
    return true;
}

void ShowGridMenu(DataGrid *grid, const QPoint &position)
{
    if (GridMenus())
        GridMenus()(grid, position);
}

} // namespace Extensions
