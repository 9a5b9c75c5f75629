#include "PrivateDisplay.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// As long as the shared desktop's daemons may take on a loaded machine.
constexpr int startTimeoutMs = 60000;

void stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

PrivateDisplay::PrivateDisplay() = default;

PrivateDisplay::~PrivateDisplay()
{
    stop(m_tray);
    stop(m_windowManager);
    stop(m_server);
}

bool PrivateDisplay::start()
{
    // The server picks a free number and writes it to the descriptor given: its output here.
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    m_server->start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s,
                                u"tcp"_s, u"-noreset"_s});
    if (!m_server->waitForStarted())
        return false;
    QByteArray number;
    if (!QTest::qWaitFor(
            [&] {
                number += m_server->readAllStandardOutput();
                return number.contains('\n') || m_server->state() == QProcess::NotRunning;
            },
            startTimeoutMs) ||
        !number.contains('\n'))
        return false;
    m_name = u':' + QString::fromLatin1(number.trimmed());
    if (!QTest::qWaitFor([&] { return run(u"xdpyinfo"_s, {}) == 0; }, startTimeoutMs))
        return false;
    m_windowManager = startClient(u"openbox"_s, {u"--sm-disable"_s});
    return QTest::qWaitFor(
        [&] {
            return run(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}) == 0;
        },
        startTimeoutMs);
}

bool PrivateDisplay::startTray()
{
    m_tray = startClient(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s,
                                       u"--width"_s, u"200"_s, u"--heighttype"_s, u"pixel"_s, u"--height"_s, u"24"_s});
    return QTest::qWaitFor(
        [&] {
            QString windows;
            return run(u"xdotool"_s, {u"search"_s, u"--class"_s, u"trayer"_s}, &windows) == 0 &&
                   !windows.trimmed().isEmpty();
        },
        startTimeoutMs);
}

void PrivateDisplay::stopTray()
{
    // Its connection closes with it, and with that its windows and the tray selection.
    stop(m_tray);
}

std::unique_ptr<QProcess> PrivateDisplay::startClient(const QString &program, const QStringList &arguments) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_name);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    process->waitForStarted();
    return process;
}

int PrivateDisplay::run(const QString &program, const QStringList &arguments, QString *output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_name);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
