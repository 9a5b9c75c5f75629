#include "platform/desktop/ApplicationIdentity.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Deep enough for a browser's sandboxed audio service; a cycle in /proc cannot loop for long.
constexpr int maxAncestors = 16;

} // namespace

ApplicationIdentity::ApplicationIdentity(QList<RunningApplication> windows, ParentOf parentOf)
    : m_windows(std::move(windows)), m_parentOf(std::move(parentOf))
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        const RunningApplication &window = m_windows.at(i);
        if (window.processIdentifier > 0 && window.bundleIdentifier && !m_byProcess.contains(window.processIdentifier))
            m_byProcess.insert(window.processIdentifier, i);
    }
}

std::optional<QString> ApplicationIdentity::identify(const SoundOwner &owner) const
{
    if (!owner.applicationId.isEmpty())
        return owner.applicationId;
    if (const auto window = windowApplicationOf(owner.processId))
        return window->bundleIdentifier;
    if (owner.processBinary.isEmpty())
        return owner.applicationName.isEmpty() ? std::nullopt : std::optional<QString>(owner.applicationName);
    // A program that plays for others (a command-line player, an interpreter, a compatibility
    // layer) carries each one's own name: two of them are two applications, not one.
    if (!owner.applicationName.isEmpty() && !namesProgram(owner.applicationName, owner.processBinary))
        return owner.processBinary + u':' + owner.applicationName;
    return owner.processBinary;
}

bool ApplicationIdentity::namesProgram(const QString &applicationName, const QString &program)
{
    const auto letters = [](const QString &text) {
        QString kept;
        for (const QChar c : text.toCaseFolded()) {
            if (c.isLetterOrNumber())
                kept.append(c);
        }
        return kept;
    };
    const QString name = letters(applicationName);
    const QString binary = letters(program);
    return !name.isEmpty() && !binary.isEmpty() && (name.contains(binary) || binary.contains(name));
}

std::optional<RunningApplication> ApplicationIdentity::windowApplicationOf(qint64 processId) const
{
    qint64 process = processId;
    for (int depth = 0; depth <= maxAncestors && process > 1; ++depth) {
        const auto found = m_byProcess.constFind(process);
        if (found != m_byProcess.constEnd())
            return m_windows.at(*found);
        process = m_parentOf ? m_parentOf(process) : 0;
    }
    return std::nullopt;
}

qint64 ApplicationIdentity::parentProcess(qint64 processId)
{
    if (processId <= 0)
        return 0;
    QFile stat(u"/proc/%1/stat"_s.arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses of its own.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return 0;
    bool ok = false;
    const qint64 parent = fields.at(1).toLongLong(&ok);
    return ok ? parent : 0;
}
