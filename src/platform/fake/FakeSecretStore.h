#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>

/// An in-memory secret store for tests and demos. It can be unreachable, fail every call,
/// or hold every answer until release() (a store that hangs).
class FakeSecretStore : public QObject, public SecretStore
{
    Q_OBJECT
public:
    QCoro::Task<bool> isReachable() override;
    QCoro::Task<std::optional<QString>> read(const QString &account) override;
    QCoro::Task<void> write(const QString &account, const QString &secret) override;

    bool reachable = true;
    bool failing = false;
    bool hanging = false;
    /// Accounts whose reads fail (the others answer).
    QSet<QString> unreadableAccounts;
    QHash<QString, QString> secrets;
    /// Every write, in order.
    QList<QPair<QString, QString>> writes;

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<void> waitIfHanging();
};
