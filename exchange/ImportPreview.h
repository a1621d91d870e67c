#pragma once

#include "ImportPlan.h"
#include "ui_ImportPreview.h"

#include <QAbstractTableModel>
#include <QDialog>

// Every row of an import file with its fate, before anything is written.
class ImportPreviewModel : public QAbstractTableModel {
    Q_OBJECT

public:
    ImportPreviewModel(const ImportPlan &plan, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString FateText(Fate fate);
    // 说明 of a row found changed since the previous preview.
    static QString ConflictNote();

private:
    const ImportPlan &plan_;
};

// 导入预览: the rows and their fates, where they came from (the sheet and
// its heading row, merged cells among them), and the choice between adding
// new rows only and adding and updating. 导入 accepts, 取消 rejects; choosing
// another sheet in 工作表 (offered when several sheets hold the headings)
// ends the preview with SheetChosen, to be read again from that sheet.
class ImportPreview : public QDialog {
    Q_OBJECT

public:
    enum Result { SheetChosen = QDialog::Accepted + 1 };

    ImportPreview(const ImportPlan &plan, const QString &file, QWidget *parent = nullptr);
    Ui::ImportPreview ui;

    bool UpdateChosen() const { return ui.Option2->isChecked(); }
    QString ChosenSheet() const { return ui.Combo1->currentText(); }

public slots:
    void Command1_Click();   // 导入
    void Command2_Click();   // 取消
    void Combo1_Activated(int index);

private:
    void ShowSource(const ImportPlan &plan);
    QString shownSheet_;
};
