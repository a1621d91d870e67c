#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

class Connection;
struct sqlite3;
struct sqlite3_stmt;

// Many rows into one table in one transaction: every row or none. The insert
// and update statements are prepared once and reused for every row; values
// are bound as text, which the table's columns convert (and check) as they
// do for a box's text.
class BulkWrite {
public:
    // `columns` are the columns each row gives, its `keyCount` key columns
    // first. Opens the transaction; throws DbError.
    BulkWrite(Connection &connection, const QString &table, const QStringList &columns, int keyCount);
    // Rolls back unless Commit() ran.
    ~BulkWrite();
    BulkWrite(const BulkWrite &) = delete;
    BulkWrite &operator=(const BulkWrite &) = delete;

    // A new row; columns left out take their defaults.
    void Insert(const std::vector<QStringView> &values);
    // Sets the other columns of the row with these keys.
    void Update(const std::vector<QStringView> &values);
    void Commit();

private:
    void run(QSqlQuery &query, const std::vector<QStringView> &values, const std::vector<int> &order);
    void run(sqlite3_stmt *statement, const std::vector<QStringView> &values, const std::vector<int> &order);

    Connection &connection_;
    QSqlQuery insert_;
    QSqlQuery update_;
    std::vector<int> insertOrder_;
    std::vector<int> updateOrder_;   // the non-key values, then the keys
    bool open_ = false;
    // On SQLite the same statements straight through the driver's handle
    // (GUI thread only, like every use of it): no QVariant per value.
    sqlite3 *handle_ = nullptr;
    sqlite3_stmt *fastInsert_ = nullptr;
    sqlite3_stmt *fastUpdate_ = nullptr;
};
