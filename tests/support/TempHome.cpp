#include "TempHome.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

TempHome::TempHome() : m_dir(QDir::tempPath() + u"/mq-test-home-XXXXXX"_s)
{
    if (qEnvironmentVariableIsSet("MQ_TEST_CHILD")) {
        m_dir.setAutoRemove(false);
        m_path = qEnvironmentVariable("HOME");
        return;
    }
    m_path = m_dir.path();
    const auto set = [this](const char *name, const QString &sub) {
        const QString dir = m_path + sub;
        QDir().mkpath(dir);
        qputenv(name, QFile::encodeName(dir));
    };
    set("HOME", QString());
    set("XDG_CONFIG_HOME", u"/.config"_s);
    set("XDG_DATA_HOME", u"/.local/share"_s);
    set("XDG_STATE_HOME", u"/.local/state"_s);
    set("XDG_CACHE_HOME", u"/.cache"_s);
    set("TMPDIR", u"/tmp"_s);
    QDir(m_path).mkpath(u"Documents"_s);
}
