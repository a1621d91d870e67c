#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by the data layer. The message is short, in Chinese and
// fit for a message box; field names the column the database refused, if any.
// The kind comes from the engine's result code, never from its wording, so
// that callers and tests can tell failures apart whatever the engine says.
class DbError : public std::runtime_error {
public:
    enum class Kind {
        Open,        // the connection cannot be made (bad connection string, file missing or unreadable)
        NotVarnok,   // the file is not a Varnok database (another format, or tables or columns missing)
        Damaged,     // the file is damaged
        ReadOnly,    // the file or its folder cannot be written
        Busy,        // another program holds the file longer than the wait
        Full,        // the disk is full
        Statement,   // the database rejects the statement (syntax, a missing table or column)
        NotNumber,   // a number column refuses the value
        Required,    // a required column is left without a value
        Duplicate,   // the key is taken
        Conflict,    // the row changed or went since it was read
        Lost,        // the server went away in the middle: nothing was saved
        Denied,      // the session may not make this write (only an administrator may)
        LogIn,       // the server refused the account: unknown name, wrong or missing password, no right to connect
    };

    DbError(Kind kind, const QString &message, const QString &field = {})
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message), field_(field) {}

    // A number column of `table` refused a value, the engine not saying which
    // column: the connection names it from its session's rules (Kind
    // NotNumber), or gives `message` as a statement's failure when the table
    // has no number column.
    static DbError UnnamedNumber(const QString &table, const QString &message)
    {
        DbError error(Kind::NotNumber, message);
        error.table_ = table;
        return error;
    }
    static DbError NotNumber(const QString &field)
    {
        return DbError(Kind::NotNumber, QStringLiteral("%1必须是数字！").arg(field), field);
    }

    Kind kind() const { return kind_; }
    QString message() const { return message_; }
    QString field() const { return field_; }
    // The table of an UnnamedNumber, "" otherwise.
    QString unnamedNumberTable() const { return table_; }

private:
    Kind kind_;
    QString message_;
    QString field_;
    QString table_;
};
