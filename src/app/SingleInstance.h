#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

/// One running instance per user. The first start holds a lock file and listens on a local
/// socket in the user's runtime folder; a later start asks it to reopen and leaves.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    /// `directory`: where the lock and the socket live (the runtime folder by default).
    explicit SingleInstance(QString directory = defaultDirectory(), QObject *parent = nullptr);
    ~SingleInstance() override;

    /// True for the first instance (now listening). False when another one runs.
    bool claim();
    /// From a later start: asks the running instance to reopen; true when it confirmed.
    bool askRunningInstanceToReopen(int timeoutMs = 5000);

    static QString defaultDirectory();

Q_SIGNALS:
    void reopenRequested();

private:
    void onNewConnection();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
