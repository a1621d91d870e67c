#include "ListWindow.h"

#include "DataGrid.h"

#include <QPushButton>

// Load() must run once before any click, since both slots use query_; it also connects 查询 to Run()
// and 退出 to close().
void ListWindow::Load(DataGrid *grid, std::array<QLineEdit *, 3> boxes, GridQuerySetup setup, QPushButton *query,
                      QPushButton *exit)
{
    // The GridQuery is parented to this window and lives as long as it.
    query_ = new GridQuery(this, grid, boxes, std::move(setup));
    query_->Load();
    grid->setFocus();
    connect(query, &QPushButton::clicked, this, &ListWindow::Command1_Click);
    connect(exit, &QPushButton::clicked, this, &ListWindow::Command2_Click);
}

void ListWindow::Command1_Click()
{
    query_->Run();
}

void ListWindow::Command2_Click()
{
    close();
}
