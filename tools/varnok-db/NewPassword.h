#pragma once

#include <QString>
#include <cstdio>
#include <optional>

// The first administrator's password for `varnok-db create`: typed twice on
// the terminal without being shown, or read as the first line of standard
// input (--password-stdin) for scripts. It is never taken from the command
// line, where every user of the machine can read it.
namespace NewPassword {

// Asks twice on the terminal that standard input is; prompts and refusals go
// to `err`. Nothing when there is no terminal, the two differ or it is empty.
std::optional<QString> FromTerminal(const QString &userName, std::FILE *err);
// The first line of standard input, without its line end; nothing when empty.
std::optional<QString> FromStandardInput(std::FILE *err);

} // namespace NewPassword
