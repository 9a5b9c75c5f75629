#include "TestMain.h"

#include "foundation/AppFolders.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "services/CrashReportService.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QByteArray unset = "<unset>";

/// Sets `name` to `value` for the lifetime of the object, then puts back what was there.
class EnvOverride
{
public:
    EnvOverride(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value == unset)
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

const QMap<QString, std::function<QString()>> places = {
    {u"config folder"_s, AppFolders::config},
    {u"state folder"_s, AppFolders::state},
    {u"settings file"_s, Settings::filePath},
    {u"log file"_s, FileLogger::defaultLogFilePath},
    {u"crash reports"_s, CrashReportService::crashDirectory},
};

} // namespace

class TestAppFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheBaseVariable_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected"); // "~" is HOME

        const auto row = [](const char *name, const QString &place, const QByteArray &variable, const QByteArray &value,
                            const QString &expected) { QTest::newRow(name) << place << variable << value << expected; };
        row("config: an absolute XDG_CONFIG_HOME is used", u"config folder"_s, "XDG_CONFIG_HOME", "/cfg",
            u"/cfg/Murmelquill"_s);
        row("config: unset falls back under HOME", u"config folder"_s, "XDG_CONFIG_HOME", unset,
            u"~/.config/Murmelquill"_s);
        row("config: empty falls back under HOME", u"config folder"_s, "XDG_CONFIG_HOME", "",
            u"~/.config/Murmelquill"_s);
        row("config: relative is ignored", u"config folder"_s, "XDG_CONFIG_HOME", "cfg", u"~/.config/Murmelquill"_s);
        row("config: the state variable does not move it", u"config folder"_s, "XDG_STATE_HOME", "/st",
            u"/h/config/Murmelquill"_s);
        row("state: an absolute XDG_STATE_HOME is used", u"state folder"_s, "XDG_STATE_HOME", "/st",
            u"/st/Murmelquill"_s);
        row("state: unset falls back under HOME", u"state folder"_s, "XDG_STATE_HOME", unset,
            u"~/.local/state/Murmelquill"_s);
        row("state: empty falls back under HOME", u"state folder"_s, "XDG_STATE_HOME", "",
            u"~/.local/state/Murmelquill"_s);
        row("state: relative is ignored", u"state folder"_s, "XDG_STATE_HOME", "./st", u"~/.local/state/Murmelquill"_s);
        row("state: the config variable does not move it", u"state folder"_s, "XDG_CONFIG_HOME", "/cfg",
            u"/h/state/Murmelquill"_s);
        row("settings: in the config folder", u"settings file"_s, "XDG_CONFIG_HOME", "/cfg",
            u"/cfg/Murmelquill/settings.json"_s);
        row("settings: relative config is ignored", u"settings file"_s, "XDG_CONFIG_HOME", "cfg",
            u"~/.config/Murmelquill/settings.json"_s);
        row("log: in the state folder", u"log file"_s, "XDG_STATE_HOME", "/st", u"/st/Murmelquill/murmelquill.log"_s);
        row("log: unset state falls back under HOME", u"log file"_s, "XDG_STATE_HOME", unset,
            u"~/.local/state/Murmelquill/murmelquill.log"_s);
        row("crash reports: in the state folder", u"crash reports"_s, "XDG_STATE_HOME", "/st",
            u"/st/Murmelquill/crashes"_s);
        row("crash reports: empty state falls back under HOME", u"crash reports"_s, "XDG_STATE_HOME", "",
            u"~/.local/state/Murmelquill/crashes"_s);
    }

    void followsTheBaseVariable()
    {
        QFETCH(QString, place);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);

        const QString home = u"/home/someone"_s;
        const EnvOverride homeVar("HOME", QFile::encodeName(home));
        const EnvOverride config("XDG_CONFIG_HOME", "/h/config");
        const EnvOverride state("XDG_STATE_HOME", "/h/state");
        const EnvOverride tested(variable.constData(), value);

        QVERIFY(places.contains(place));
        if (expected.startsWith(u'~'))
            expected = home + expected.mid(1);
        QCOMPARE(places.value(place)(), expected);
    }
};

MQ_TEST_MAIN(TestAppFolders)
#include "tst_appfolders.moc"
