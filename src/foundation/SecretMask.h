#pragma once

#include <QString>

/// The stored API keys, so that no log line and no service text shown to the user carries
/// one in the clear (a service may echo the key it was sent, e.g. in a 401 body).
/// Every log line and every service error text passes through apply(). Any thread.
namespace SecretMask {

/// Remembers the secret stored under `name`; an empty value forgets it.
void setSecret(const QString &name, const QString &value);
/// Forgets every secret (tests).
void clear();
/// `text` with every occurrence of a remembered secret replaced by its masked form.
QString apply(const QString &text);
/// What a secret looks like once masked: never more than its last four characters.
QString masked(const QString &secret);
/// apply(), then at most `maxLength` user-perceived characters, cut at a character boundary
/// and marked with "…". Masked before the cut, so that a cut never leaves the head of a key
/// in the clear.
QString maskedExcerpt(const QString &text, qsizetype maxLength);

} // namespace SecretMask
