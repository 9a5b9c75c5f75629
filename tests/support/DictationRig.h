#pragma once

#include "MockHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

// The pieces of a real dictation on the headless desktop, shared by the end-to-end test and
// the dictation benchmark: the murmelquill binary in a home of its own, a target Qt
// application with text fields in its own process, and the answers of the loopback mocks.
namespace DictationRig {

/// Runs a program to its end while the event loop keeps going (the mocks live on it).
/// Its exit code, or -1 when it failed or did not end in time.
int run(const QString &program, const QStringList &arguments, int timeoutMs = 30000);
/// What a short program printed on its standard output (waits up to 10 s for it).
QString output(const QString &program, const QStringList &arguments);
/// A file's text; empty when it cannot be read.
QString fileText(const QString &path);
/// Another program owns `selection` ("clipboard" or "primary") with `text`, as after a copy or a
/// selection elsewhere.
bool offerElsewhere(const QString &selection, const QString &text);
/// What `selection` offers now, as a program asks for it.
QString selectionText(const QString &selection);
/// The symbols of every key of the keyboard, as any X client sees them.
QList<unsigned long> keymap();

/// Presses and lets go of the key `name` (as xdotool names keys), at a person's typing pace.
bool key(const QString &name);
/// Holds the key `name` down for `ms`, so that the desktop repeats it, then lets it go.
bool hold(const QString &name, int ms);
/// Whether the keyboard reaches the control named `name` in the app `pid` within `count` Tabs.
bool tabTo(qint64 pid, const QString &name, int count);

/// Writes both API keys into the desktop's Secret Service under the app's service name.
bool storeKeys(const QString &openAIKey, const QString &chatKey);

/// Rows for a test run in the light and in the desktop's dark palette: a column "dark" (see
/// App::useDarkTheme()).
void addPaletteRows();

/// {"text": text}, as the transcription endpoint answers.
MockResponse transcriptionReply(const QString &text);
/// One choice whose message content is `text`, as the chat endpoint answers.
MockResponse chatReply(const QString &text);

/// A mock that answers from a thread of its own, as a real server reads at once: on loopback
/// every upload piece is shorter than a segment, so a late read in the caller's thread would
/// hold the app's next piece back for the kernel's delayed acknowledgement. Stopped with it.
class ServiceThread
{
public:
    ServiceThread();
    ~ServiceThread();
    MockHttpServer &mock() { return *m_mock; }

private:
    QThread m_thread;
    MockHttpServer *m_mock;
};

/// The fixed waits of the insertion that a dictation's log since its key-up shows: the target's
/// re-activation (and the wait before a paste, when that path was taken), and the answer time
/// given a selection copy that ran after the key-up. In milliseconds.
double insertionWaitsMs(const QString &log);

/// The murmelquill binary with its own HOME, XDG folders, runtime folder (so it is the only
/// instance there) and TMPDIR.
class App
{
public:
    App();
    ~App();

    void writeSettings(const QJsonObject &settings);
    /// Sets (or, with an empty value, removes) a variable of the app's environment before start().
    void setEnvironment(const QString &name, const QString &value);
    /// Before start(): the desktop's dark GTK theme, as Qt's gtk3 platform theme reads it.
    void useDarkTheme();
    /// Runs another build of the binary (benchmarks comparing two builds); default: this build's.
    void setProgram(const QString &path) { m_program = path; }
    /// Starts the binary and waits until it has launched and (unless told otherwise: the key
    /// watch waits for accessibility) listens for the hotkey. Again after stop(): a new run in the
    /// same home.
    bool start(int timeoutMs = 30000, bool waitForKeyWatch = true);
    /// SIGTERM and wait; true when it ended normally with code 0.
    bool stop(int timeoutMs = 20000);
    /// SIGKILL, as a crash ends it, and wait.
    void kill();

    qint64 pid() const { return m_process.processId(); }
    /// The app's HOME, which holds every folder it writes to.
    QString home() const { return m_dir.path(); }
    QString log() const;
    /// Where the log ends now (in bytes): a mark for logSince().
    qsizetype logMark() const;
    /// The log written after `mark`; only what came since is read, so waiting on it stays cheap.
    QString logSince(qsizetype mark) const;
    bool waitForLog(const QString &text, qsizetype since, int timeoutMs = 30000) const;
    /// The temporary recordings (murmelquill_*.wav) in the app's TMPDIR.
    QStringList recordingsLeft() const;
    /// Everything the process wrote to stdout and stderr so far.
    QByteArray output();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    QString m_program;
};

/// tests/apps/textfields.cpp in its own process, spoken to over stdin (or another target
/// application of the same protocol, such as tests/apps/gtkentry.py).
class TargetFields
{
public:
    struct Change
    {
        qint64 monotonicNs = 0;
        QString text;
    };

    ~TargetFields() { stop(); }
    /// Starts it and waits until its window is the active one.
    bool start(int timeoutMs = 15000);
    bool start(const QString &program, const QStringList &arguments, int timeoutMs = 15000);
    void stop();
    qint64 pid() const { return m_process.processId(); }
    /// The application name the desktop gives it, as the dictation app sees it.
    QString name() const { return m_name; }
    /// Its window's X11 id.
    quint64 window() const { return m_window; }

    /// One command, its one answer; change reports met on the way are kept for takeChanges().
    QByteArray ask(const QByteArray &command);
    QString text(const QByteArray &field);
    void set(const QByteArray &field, const QString &text);
    /// Selects the characters [from, to) of `field`.
    bool select(const QByteArray &field, int from, int to);
    /// Brings the window to the front with `field` focused and its caret ready for the
    /// accessibility interface.
    bool focus(const QByteArray &field, int timeoutMs = 15000);
    /// Switches on change reports of `field` (see textfields.cpp).
    bool watch(const QByteArray &field) { return ask("watch " + field) == "ok"; }
    QList<Change> takeChanges();

private:
    void readLines();

    QProcess m_process;
    QList<QByteArray> m_answers;
    QList<Change> m_changes;
    quint64 m_window = 0;
    QString m_name;
};

/// The start-up of the end-to-end dictation tests, checked as it goes (QTest): both API keys
/// in the desktop's keyring, the spoken words as speech, the target fields, and the app with
/// both services at the mock and Control as its hotkey. After a failed check the calling test
/// function has failed; it returns.
class Session
{
public:
    /// The keys the keyring holds for the app.
    static inline const QString openAIKey = QStringLiteral("sk-e2e-openai");
    static inline const QString chatKey = QStringLiteral("sk-e2e-chat");

    /// From initTestCase; `settings` go with the shared ones.
    void start(const MockHttpServer &mock, const QString &spoken, const QJsonObject &settings);
    /// From cleanupTestCase: lets go of Control, stops the app, which must end normally with
    /// each of `logLines` in its log and no recording left, and then the target.
    void stop(const QStringList &logLines = {});
    /// One dictation into whatever window is in front: holds Control over `played` (the session's
    /// speech when empty) in the microphone `feed`, and waits for `endLine` in the log since then,
    /// whose size it leaves in `mark`.
    void speak(qsizetype *mark, const QString &endLine, const QString &feed = QStringLiteral("mq_mic_feed"),
               QString played = {});

    QTemporaryDir files;
    QString speech; ///< the spoken words as a WAV file
    TargetFields target;
    std::unique_ptr<App> app;
};

} // namespace DictationRig
