#include "foundation/AppFolders.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

QString appFolder(const char *variable, const QString &defaultUnderHome)
{
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + defaultUnderHome;
    return base + u"/Murmelquill"_s;
}

} // namespace

namespace AppFolders {

QString config()
{
    return appFolder("XDG_CONFIG_HOME", u"/.config"_s);
}

QString state()
{
    return appFolder("XDG_STATE_HOME", u"/.local/state"_s);
}

} // namespace AppFolders
