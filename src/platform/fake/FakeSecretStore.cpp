#include "platform/fake/FakeSecretStore.h"

#include "foundation/NextSignal.h"

using namespace Qt::StringLiterals;

QCoro::Task<void> FakeSecretStore::waitIfHanging()
{
    if (hanging)
        co_await NextSignal(this, &FakeSecretStore::released);
}

QCoro::Task<bool> FakeSecretStore::isReachable()
{
    co_await waitIfHanging();
    co_return reachable;
}

QCoro::Task<std::optional<QString>> FakeSecretStore::read(const QString &account)
{
    co_await waitIfHanging();
    if (failing || unreadableAccounts.contains(account))
        throw SecretStoreError(u"The store refused the request"_s);
    const auto it = secrets.constFind(account);
    if (it == secrets.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> FakeSecretStore::write(const QString &account, const QString &secret)
{
    co_await waitIfHanging();
    if (failing)
        throw SecretStoreError(u"The store refused the request"_s);
    secrets.insert(account, secret);
    writes.append({account, secret});
}
