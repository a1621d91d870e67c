#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// A bar across the top of the main window's workspace, shown while an
// administrator works with the password that varnok.ini ships: anyone who
// has the file knows it. It is a notice, not a question: the log-in flow goes
// on, and the button opens 修改密码.
class InitialPasswordBar : public QFrame {
    Q_OBJECT

public:
    explicit InitialPasswordBar(QWidget *parent);

    QLabel *text() const { return text_; }
    QPushButton *changeButton() const { return change_; }

signals:
    void changeRequested();

private:
    QLabel *text_;
    QPushButton *change_;
};
