#include "platform/keyring/KeyringSecretStore.h"

#include "foundation/NextSignal.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <memory>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

} // namespace

KeyringSecretStore::KeyringSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<bool> KeyringSecretStore::isReachable()
{
    // Ask whether the name is owned rather than calling it: a call would let D-Bus
    // activation start a keyring that comes up locked and waits on an unseen prompt.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage message = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                          u"org.freedesktop.DBus"_s, u"NameHasOwner"_s);
    message << u"org.freedesktop.secrets"_s;
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, 3000));
    if (!watcher.isFinished())
        co_await NextSignal(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<bool> reply = watcher;
    co_return reply.isValid() && reply.value();
}

QCoro::Task<std::optional<QString>> KeyringSecretStore::read(const QString &account)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> job(new QKeychain::ReadPasswordJob(m_service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->start();
    co_await NextSignal(job.get(), &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        throw SecretStoreError(job->errorString());
    }
}

QCoro::Task<void> KeyringSecretStore::write(const QString &account, const QString &secret)
{
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> job(new QKeychain::WritePasswordJob(m_service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setTextData(secret);
    job->start();
    co_await NextSignal(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(job->errorString());
}
