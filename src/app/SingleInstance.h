#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

/// One running instance per user. The first start holds a lock file and listens on a local
/// socket in the user's runtime folder; a later start asks it to reopen and leaves. Without a
/// runtime folder the lock lives in a private folder of the temporary directory; when that
/// folder is not safely the user's own, the run goes unguarded (and the log says why).
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    /// `directory`: where the lock and the socket live (the runtime folder by default); empty
    /// for none.
    explicit SingleInstance(QString directory = defaultDirectory(), QObject *parent = nullptr);
    ~SingleInstance() override;

    /// True for the first instance (now listening), and for a run without a directory. False
    /// when another one runs.
    bool claim();
    /// True once claim() holds the lock: no other instance runs for this user.
    bool isGuarded() const { return m_guarded; }
    /// From a later start: asks the running instance to reopen; true when it confirmed.
    bool askRunningInstanceToReopen(int timeoutMs = 5000);

    /// The runtime folder, else a private per-user folder in the temporary directory; empty
    /// when that folder exists but is not this user's alone.
    static QString defaultDirectory();

Q_SIGNALS:
    void reopenRequested();

private:
    void onNewConnection();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_guarded = false;
};
