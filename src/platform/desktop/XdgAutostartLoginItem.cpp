#include "platform/desktop/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program) : m_program(std::move(program)) {}

QString XdgAutostartLoginItem::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/autostart/murmelquill.desktop"_s;
}

namespace {

/// One argument inside double quotes, with the four characters the quoting rule reserves escaped.
QString quoted(const QString &argument)
{
    QString text = u"\""_s;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return text + u'"';
}

} // namespace

QString XdgAutostartLoginItem::execValue(const QString &program)
{
    QString exec = quoted(program);
    // GLib's launchers look the program up before they turn "%%" back into "%", so they would
    // not find a path holding "%": such a path goes to sh as data ($0), never as code.
    if (program.contains(u'%'))
        exec = u"/bin/sh -c "_s + quoted(u"exec \"$0\""_s) + u' ' + exec;
    // A literal "%" would start a field code.
    exec.replace(u'%', u"%%"_s);
    // The key file's own string escapes are undone before the quoting is read.
    QString value;
    for (const QChar c : exec) {
        if (c == u'\\')
            value += u"\\\\"_s;
        else if (c == u'\n')
            value += u"\\n"_s;
        else if (c == u'\t')
            value += u"\\t"_s;
        else if (c == u'\r')
            value += u"\\r"_s;
        else
            value += c;
    }
    return value;
}

QByteArray XdgAutostartLoginItem::entryText(const QString &program)
{
    return (u"[Desktop Entry]\n"
            u"Type=Application\n"
            u"Name=Murmelquill\n"
            u"Comment=Hold-to-talk dictation\n"
            u"Exec="_s +
            execValue(program) +
            u"\n"
            u"Terminal=false\n"
            u"X-GNOME-Autostart-enabled=true\n"_s)
        .toUtf8();
}

LoginItem::Status XdgAutostartLoginItem::status()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    bool inMainGroup = false;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return Status::notRegistered;
    }
    return Status::enabled;
}

void XdgAutostartLoginItem::registerItem()
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw LoginItemError(u"Could not create the folder %1."_s.arg(folder));
    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw LoginItemError(u"Could not write %1: %2"_s.arg(path, file.errorString()));
    file.write(entryText(program));
    if (!file.commit())
        throw LoginItemError(u"Could not write %1: %2"_s.arg(path, file.errorString()));
}

void XdgAutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        throw LoginItemError(u"Could not remove %1: %2"_s.arg(file.fileName(), file.errorString()));
}
