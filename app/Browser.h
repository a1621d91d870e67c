#pragma once

#include "app/grid_query/GridQuery.h"
#include "app/Forms.h"
#include "db/Recordset.h"
#include "db/SqlStatement.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QWidget;

// What the browsers over course and score rows share: they read the grid's
// current row by position, delete the row it names, and hand it to their
// modify window.
//
//   void C_m31::Command3_Click() { Browser::HandRow<C_m33>(this, *query_); }
//
//   void C_m31::Command4_Click()
//   {
//       const auto row = Browser::CurrentRow(this, *query_);
//       if (!row)
//           return;
//       Browser::DeleteRow(this, *query_, {question built from row, lookup statement, success text});
//   }
namespace Browser {

// The text of every column of the grid's current row, by position, exactly as
// shown. When there is no current row (nothing read, or the filter matches
// nothing) shows "请选择记录" and returns nothing.
std::optional<QStringList> CurrentRow(QWidget *browser, GridQuery &query);

// How a browser deletes the row the user chose.
struct Deletion {
    QString question;       // asked Yes/No; anything but Yes changes nothing
    SqlStatement lookup;    // becomes Module1::SqlText; the first row it finds is deleted
    QString done;           // reported once the row is gone
};

// Asks, looks the row up and deletes it, reports, then runs the query action
// so that the grid follows. When the lookup finds nothing (the row went since
// the grid was read) it warns, deletes nothing and runs the query action.
void DeleteRow(QWidget *browser, GridQuery &query, const Deletion &deletion);

// The warning for a row that was deleted or changed in the database after the
// window read it.
void WarnRowChanged(QWidget *window);

// The row a browser handed to a modify window, kept by that window. The
// window saves by looking its row up again; StillAsHanded() makes sure that
// row is still the one the user saw, so that a save never overwrites a
// change made meanwhile or writes to another row. After a save, Saved() lets
// the browser's list follow.
class HandedRow {
public:
    // Box i shows column i; set once, in the window's constructor.
    void SetBoxes(std::vector<QLineEdit *> boxes) { boxes_ = std::move(boxes); }
    int BoxCount() const { return int(boxes_.size()); }

    // Writes the row's first columns into the boxes and remembers them, and
    // what re-reads the browser's list once the row is saved.
    void Fill(const QStringList &row, std::function<void()> rereadBrowser = {});

    // True when `found` has a current row whose first columns still hold the
    // text handed in; otherwise warns (WarnRowChanged) and returns false.
    bool StillAsHanded(QWidget *window, Recordset &found) const;

    // The row was saved: the browser, if open, re-reads its list.
    void Saved() const;

private:
    std::vector<QLineEdit *> boxes_;
    QStringList handed_;
    std::function<void()> rereadBrowser_;
};

// The browser window of that class, if open, re-reads its list, keeping its
// filter and its current row: after an add or a save elsewhere the list shows
// the rows as they are now.
template <typename BrowserWindow>
void RereadOpen()
{
    if (BrowserWindow *open = Forms::Find<BrowserWindow>())
        if (auto *list = open->template findChild<GridQuery *>())
            list->Reread();
}

// 修改: writes the current row into the modify window's boxes and shows it
// (created if needed, so its load step runs first; brought forward with its
// boxes overwritten if it is open). ModifyWindow has a public member
// `Browser::HandedRow Handed`. With no current row: "请选择记录", nothing opened.
// A save there re-reads the list of the browser window open at that time
// (the one that handed the row, or a later opening of it).
template <typename ModifyWindow, typename BrowserWindow>
void HandRow(BrowserWindow *browser, GridQuery &query)
{
    const std::optional<QStringList> row = CurrentRow(browser, query);
    if (!row)
        return;
    ModifyWindow &window = Forms::Get<ModifyWindow>();
    window.Handed.Fill(*row, &RereadOpen<BrowserWindow>);
    Forms::ShowWindow(&window, browser);
}

} // namespace Browser
