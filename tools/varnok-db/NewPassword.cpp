/*
 * Reads a new password, either twice from the terminal with echo off or once from standard input,
 * and trims surrounding whitespace. An empty password, or two typed entries that differ, is
 * refused with a message on err. HiddenInput's lifetime covers only the two reads, so echo is back
 * on before the entries are compared.
 */
#include "NewPassword.h"

#include <QByteArray>

#include <termios.h>
#include <unistd.h>

namespace NewPassword {

namespace {

void Say(std::FILE *err, const QString &text)
{
    std::fputs(text.toUtf8().constData(), err);
    std::fflush(err);
}

QByteArray ReadLine(std::FILE *in)
{
    QByteArray line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
        line += char(c);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Turns the terminal's echo off for as long as it lives.
class HiddenInput {
public:
    HiddenInput()
    {
        // Without terminal settings on stdin, hidden_ stays false and the destructor leaves the
        // terminal alone.
        hidden_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (hidden_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // ECHONL still echoes the Enter key, so the next prompt starts on a new line.
            quiet.c_lflag |= ECHONL;
            // TCSAFLUSH throws away anything typed before echo went off, so it is not read as the
            // password.
            hidden_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~HiddenInput()
    {
        if (hidden_)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    bool hidden() const { return hidden_; }

private:
    termios saved_{};
    bool hidden_ = false;
};

std::optional<QString> Refused(std::FILE *err, const QString &why)
{
    Say(err, QStringLiteral("varnok-db: %1\n").arg(why));
    return std::nullopt;
}

} // namespace

std::optional<QString> FromTerminal(const QString &userName, std::FILE *err)
{
    if (!isatty(STDIN_FILENO))
        return Refused(err, QStringLiteral("需要在终端上输入第一个管理员的密码，或用 --password-stdin 从标准输入读取。"));
    QByteArray first;
    QByteArray second;
    {
        HiddenInput quiet;
        if (!quiet.hidden())
            return Refused(err, QStringLiteral("无法关闭终端回显，密码未读取。"));
        Say(err, QStringLiteral("第一个管理员 %1 的密码：").arg(userName));
        first = ReadLine(stdin);
        Say(err, QStringLiteral("再输入一次密码："));
        second = ReadLine(stdin);
    }
    // Both entries are trimmed, so " abc" and "abc " count as the same password.
    const QString password = QString::fromUtf8(first).trimmed();
    if (password.isEmpty())
        return Refused(err, QStringLiteral("密码不能为空！"));
    if (QString::fromUtf8(second).trimmed() != password)
        return Refused(err, QStringLiteral("两次输入的密码不一致！"));
    return password;
}

std::optional<QString> FromStandardInput(std::FILE *err)
{
    const QString password = QString::fromUtf8(ReadLine(stdin)).trimmed();
    if (password.isEmpty())
        return Refused(err, QStringLiteral("标准输入中没有密码：密码不能为空！"));
    return password;
}

} // namespace NewPassword
