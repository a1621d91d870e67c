#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

class BulkStatements;
class Connection;

// Many rows into one table in one transaction: every row or none. The insert
// and update statements are prepared once and reused for every row (on the
// engine's own fast path where its driver has one); values are bound as
// text, which the table's columns convert (and check) as they do for a box's
// text. Failures are thrown as DbError, classified by the connection's driver.
class BulkWrite {
public:
    // Whether the caller runs other statements on the connection between
    // the rows (its own audit rows): if not, or only after Flush(), the
    // engine may hold inserted rows back and send them together, and a
    // failure of one may come from a later call (see failedInsert()).
    enum class Between { OtherStatements, Nothing };

    // `columns` are the columns each row gives, its `keyCount` key columns
    // first. Opens the transaction; throws DbError.
    BulkWrite(Connection &connection, const QString &table, const QStringList &columns, int keyCount,
              Between between = Between::OtherStatements);
    // Rolls back unless Commit() ran.
    ~BulkWrite();
    BulkWrite(const BulkWrite &) = delete;
    BulkWrite &operator=(const BulkWrite &) = delete;

    // A new row; columns left out take their defaults.
    void Insert(const std::vector<QStringView> &values);
    // Sets the other columns of the row with these keys, provided they still
    // hold `expected` (the row as it was read, in the same column order; text
    // that compares as the engine compares what was read). Returns the number
    // of rows changed: 0 when the row went or changed meanwhile.
    int Update(const std::vector<QStringView> &values, const std::vector<QStringView> &expected);
    // Sends the inserts held back, so that the caller may run statements of
    // its own on the connection. Throws DbError as Insert() does.
    void Flush();
    void Commit();
    // After a DbError from Insert(), Update() or Commit(): the insert the
    // engine refused, counted from 0 over this write, when it was one held
    // back; -1 when it was the call that threw.
    qint64 failedInsert() const;

private:
    void run(QSqlQuery &query, const std::vector<QStringView> &values, const std::vector<int> &order);
    std::vector<QStringView> inOrder(const std::vector<QStringView> &values, const std::vector<int> &order) const;
    void finish();

    Connection &connection_;
    QString insertSql_;
    QString updateSql_;
    QSqlQuery insert_;
    QSqlQuery update_;
    std::unique_ptr<BulkStatements> fast_;
    std::vector<int> insertOrder_;
    std::vector<int> updateOrder_;   // the non-key values, then the keys
    std::vector<int> expectedOrder_; // the non-key values read, which the row must still hold
    bool open_ = false;
};
