#pragma once

#include "platform/SecretStore.h"

/// Secrets in the desktop's Secret Service through QtKeychain, service "Murmelquill",
/// one item per account. Never falls back to a plain-text file.
class KeyringSecretStore : public SecretStore
{
public:
    explicit KeyringSecretStore(QString service);

    QCoro::Task<bool> isReachable() override;
    QCoro::Task<std::optional<QString>> read(const QString &account) override;
    QCoro::Task<void> write(const QString &account, const QString &secret) override;

private:
    QString m_service;
};
