#pragma once

#include <QIdentityProxyModel>

// The audit rows as a registrar reads them, row for row: 时间 in local time
// ("2026-12-13 11:29:44"), 表 by what the table holds (学生 for stud), and
// in place of the stored 原值 and 新值 one column 变更 that says what
// changed, column by column ("分数：69 → 80"), whole in its tooltip. The
// stored columns stay as they are; this only words them.
class AuditTrailView : public QIdentityProxyModel {
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // 表 as shown: 学生, 课程, 成绩, 用户 for the school's tables; any other
    // (数据库) as stored.
    static QString TableTitle(const QString &stored);
    // The one stored table name whose title holds `typed` ("学" is stud);
    // "" when none or several do.
    static QString TableTitled(const QString &typed);
    // The column that shows 变更; -1 while the rows have no 原值 and 新值.
    int changeColumn() const { return columns_.worded ? columns_.before : -1; }

    void setSourceModel(QAbstractItemModel *source) override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Where the columns worded are, looked up once per set of columns: the
    // grid asks for every cell it measures or paints.
    struct Columns {
        int time = -1, table = -1, before = -1, after = -1;
        bool worded = false;   // the source has 原值 and 新值 as its last two columns
    };
    void findColumns();
    QString sourceText(int row, int column) const;
    QString localTime(const QString &stored) const;

    Columns columns_;
    // The last time worded: an import's rows, next to each other, share one.
    mutable QString lastStored_, lastLocal_;
};
