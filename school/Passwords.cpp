/*
 * Stores passwords as libsodium crypto_pwhash strings, which carry their own salt and cost
 * parameters, using the interactive limits. Verify accepts both such strings and plain text kept
 * from before, choosing by the stored value's prefix.
 */
#include "school/Passwords.h"

#include "db/DbError.h"

#include <sodium.h>

namespace Passwords {

namespace {
void InitSodium()
{
    // Initialised once per process; a failed result is cached, so every later call throws again
    // without retrying.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DbError(DbError::Kind::Statement, QStringLiteral("无法初始化密码模块。"));
}
} // namespace

QString Hash(const QString &password)
{
    InitSodium();
    const QByteArray utf8 = password.toUtf8();
    // crypto_pwhash_STRBYTES holds the NUL-terminated string, and fromLatin1 reads it up to that
    // NUL.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw DbError(DbError::Kind::Statement, QStringLiteral("内存不足，无法保存密码。"));
    return QString::fromLatin1(hash);
}

bool IsHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

bool Verify(const QString &stored, const QString &password)
{
    // A plain-text stored value is compared exactly, case included, with no hashing.
    if (!IsHash(stored))
        return stored == password;
    InitSodium();
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace Passwords
