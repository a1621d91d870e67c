#pragma once

#include <QIdentityProxyModel>

// The audit rows as a registrar reads them, row for row: 时间 in local time
// ("2026-12-13 11:29:44"), and in place of the stored 原值 and 新值 one
// column 变更 that says what changed, column by column ("分数：69 → 80").
// The stored columns stay as they are; this only words them.
class AuditTrailView : public QIdentityProxyModel {
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The source column headed `name`; -1 when there is none.
    int sourceColumn(const QString &name) const;
    QString sourceText(int row, const QString &column) const;
    bool worded() const;   // the source has 原值 and 新值 as its last two columns
};
