#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by the data layer. The message is short, in Chinese and
// fit for a message box; field names the column the database refused, if any.
class DbError : public std::runtime_error {
public:
    enum class Kind { Open, Statement, Refused, Conflict, Denied };   // Denied: the session may not write

    DbError(Kind kind, const QString &message, const QString &field = {})
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message), field_(field) {}

    Kind kind() const { return kind_; }
    QString message() const { return message_; }
    QString field() const { return field_; }

private:
    Kind kind_;
    QString message_;
    QString field_;
};
