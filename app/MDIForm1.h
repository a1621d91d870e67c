#pragma once

#include "ui_MDIForm1.h"

#include <QMainWindow>

class InitialPasswordBar;
class QLabel;

// The main window: the menu through which every task window opens.
class MDIForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit MDIForm1(QWidget *parent = nullptr);
    Ui::MDIForm1 ui;

    // After a log-in with the password varnok.ini ships: an administrator is
    // told to change it, in a bar that stays until the password is changed.
    void NoteShippedPassword();
    InitialPasswordBar *initialPasswordBar() const { return initialPasswordBar_; }
    // The status bar's line of who works on which database:
    // "zpx（管理员）— student.mdb", on a server "zpx（管理员）— varnok@db.school.lan".
    QLabel *sessionStatus() const { return sessionStatus_; }
    // The status bar's copy of the bar's text, for a screen reader's
    // status command; empty while the bar is away.
    QLabel *initialPasswordStatus() const { return initialPasswordStatus_; }

public slots:
    void tjyh_m11_Click();       // 添加用户
    void xgmm_m12_Click();       // 修改密码
    void czjl_m13_Click();       // 操作记录
    void tcxt_Click();           // 退出系统
    void cxxsjbxx_m21_Click();   // 查询学生基本信息
    void tjxsjbxx_m22_Click();   // 添加学生基本信息
    void xgxsjbxx_m23_Click();   // 修改学生基本信息
    void scxsjbxx_m24_Click();   // 删除学生基本信息
    void cxkcxx_m31_Click();     // 查询课程信息
    void zhglkcxx_m32_Click();   // 综合管理课程信息
    void jccjxxgl_m41_Click();   // 基础成绩信息管理
    void cxgkcjjd_m42_Click();   // 查询各科成绩绩点
    void cxgxqpjjd_m43_Click();  // 查询各学期平均绩点
    void xscjzp_m44_Click();     // 学生成绩总评
    void kccjfx_m45_Click();     // 课程成绩分析

private:
    void MDIForm_Load();
    QString readRole();
    void passwordChanged(const QString &userName, bool toShippedPassword);
    void showInitialPasswordBar(bool shown);

    InitialPasswordBar *initialPasswordBar_;
    QLabel *sessionStatus_;
    QLabel *initialPasswordStatus_;
};
