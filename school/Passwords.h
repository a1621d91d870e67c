#pragma once

#include <QString>

// Passwords are kept as salted Argon2id hashes (libsodium). A stored value
// that is not such a hash is an older plain-text password.
namespace Passwords {

QString Hash(const QString &password);          // throws DbError if hashing fails
bool IsHash(const QString &stored);
// True when `password` is the one `stored` was made from; a plain-text
// stored value matches only itself, exactly.
bool Verify(const QString &stored, const QString &password);

} // namespace Passwords
