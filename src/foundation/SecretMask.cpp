#include "foundation/SecretMask.h"

#include "foundation/Graphemes.h"

#include <QHash>
#include <QReadWriteLock>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Shorter values are not keys anyone uses; masking them would garble ordinary words.
constexpr qsizetype minimumLength = 8;

struct Secrets
{
    QReadWriteLock lock;
    QHash<QString, QString> byName;
};

Secrets &secrets()
{
    static Secrets instance;
    return instance;
}

} // namespace

namespace SecretMask {

void setSecret(const QString &name, const QString &value)
{
    Secrets &s = secrets();
    QWriteLocker locker(&s.lock);
    if (value.size() < minimumLength)
        s.byName.remove(name);
    else
        s.byName.insert(name, value);
}

void clear()
{
    Secrets &s = secrets();
    QWriteLocker locker(&s.lock);
    s.byName.clear();
}

QString masked(const QString &secret)
{
    // The tail alone tells the user which key it was.
    return secret.size() >= 20 ? u"••••"_s + secret.right(4) : u"••••"_s;
}

QString apply(const QString &text)
{
    Secrets &s = secrets();
    QReadLocker locker(&s.lock);
    if (s.byName.isEmpty())
        return text;
    // Longest first: a key that contains another must not be left half masked.
    QStringList values = s.byName.values();
    std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString result = text;
    for (const QString &secret : std::as_const(values)) {
        if (result.contains(secret))
            result.replace(secret, masked(secret));
    }
    return result;
}

QString maskedExcerpt(const QString &text, qsizetype maxLength)
{
    const QString result = apply(text);
    if (result.size() <= maxLength)
        return result;
    const QString head = Graphemes::left(result, maxLength);
    return head.size() < result.size() ? head + u"…"_s : result;
}

} // namespace SecretMask
