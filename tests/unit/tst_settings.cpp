#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Tests run as root in CI, and root may write anything: without its capabilities the file
// and folder modes apply to it as to anyone.
void dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    syscall(SYS_capset, &header, data);
}

int childMain(const QString &mode)
{
    if (mode == u"unsaved"_s) {
        dropCapabilities();
        Settings::initialize();
        Settings::setValue(u"hotkey"_s, u"option"_s);
        Settings::setValue(u"llmEnabled"_s, false);
        Settings::sync();
        // Kept in memory for the run all the same.
        const bool kept = Settings::stringValue(u"hotkey"_s) == u"option"_s;
        FileLogger::shared().readLog();
        return kept ? 0 : 1;
    }
    Settings::initialize();
    if (mode == u"write"_s) {
        Settings::setValue(u"llmEnabled"_s, false);
        Settings::setValue(u"hotkey"_s, u"option"_s);
        Settings::setValue(u"count"_s, 42);
        Settings::setValue(u"ratio"_s, 0.25);
        Settings::setValue(u"downloadedWhisperModels"_s, QStringList{u"tiny"_s});
        Settings::setValue(u"mixed"_s, QVariantList{u"tiny"_s, 3});
        Settings::setValue(u"customModes"_s, QByteArray("[{\"name\":\"Ω\"}]"));
        Settings::setValue(u"binary"_s, QByteArray("\xff\x00\xfe", 3));
        Settings::sync();
        return 0;
    }
    if (mode == u"read"_s) {
        int failures = 0;
        const auto check = [&](bool ok, const char *what) {
            if (!ok) {
                ++failures;
                fprintf(stderr, "child read failed: %s\n", what);
            }
        };
        check(Settings::boolValue(u"llmEnabled"_s, true) == false, "bool");
        check(Settings::stringValue(u"hotkey"_s) == u"option"_s, "string");
        check(Settings::numberValue(u"count"_s) == 42.0, "integer");
        check(Settings::numberValue(u"ratio"_s) == 0.25, "double");
        check(Settings::stringArray(u"downloadedWhisperModels"_s) == QStringList{u"tiny"_s}, "one-element list");
        check(!Settings::stringArray(u"mixed"_s), "list with a non-text element");
        check(Settings::dataValue(u"customModes"_s) == QByteArray("[{\"name\":\"Ω\"}]"), "utf-8 data");
        check(Settings::dataValue(u"binary"_s) == QByteArray("\xff\x00\xfe", 3), "binary data");
        return failures;
    }
    if (mode == u"defaults"_s)
        return Settings::stringValue(u"hotkey"_s) ? 1 : 0;
    if (mode == u"defaults then a change"_s) {
        if (Settings::stringValue(u"hotkey"_s))
            return 1;
        Settings::setValue(u"hotkey"_s, u"control"_s);
        return 0;
    }
    return 2;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QFile::remove(Settings::filePath());
        Settings::initialize();
        Settings::store().clear();
        Settings::sync();
    }

    void typesSurviveARestart()
    {
        QCOMPARE(runTestChild(u"write"_s), 0);
        QByteArray output;
        QCOMPARE(runTestChild(u"read"_s, &output), 0);
        // The file is one flat JSON object a person can read.
        QFile file(Settings::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray json = file.readAll();
        QVERIFY(json.contains("\"llmEnabled\": false"));
        QVERIFY(json.contains("\"@data\": \"[{\\\"name\\\":\\\"Ω\\\"}]\""));
        QVERIFY(json.contains("\"@base64\""));
    }

    void typedReadersFollowTheStoredType_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("boolWithDefaultTrue");
        QTest::addColumn<bool>("isString");
        QTest::addColumn<bool>("isStringArray");
        QTest::newRow("bool false") << QVariant(false) << false << false << false;
        QTest::newRow("string \"false\"") << QVariant(u"false"_s) << true << true << false;
        QTest::newRow("number 0") << QVariant(0) << true << false << false;
        QTest::newRow("absent") << QVariant() << true << false << false;
        QTest::newRow("text list") << QVariant(QVariantList{u"a"_s, u"b"_s}) << true << false << true;
        QTest::newRow("empty list") << QVariant(QVariantList{}) << true << false << true;
        QTest::newRow("list with number") << QVariant(QVariantList{u"a"_s, 1}) << true << false << false;
    }

    void typedReadersFollowTheStoredType()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, boolWithDefaultTrue);
        QFETCH(bool, isString);
        QFETCH(bool, isStringArray);
        if (stored.isValid())
            Settings::setValue(u"key"_s, stored);
        QCOMPARE(Settings::boolValue(u"key"_s, true), boolWithDefaultTrue);
        QCOMPARE(Settings::stringValue(u"key"_s).has_value(), isString);
        QCOMPARE(Settings::stringArray(u"key"_s).has_value(), isStringArray);
    }

    void corruptFileIsMovedAsideAndKept()
    {
        const QString path = Settings::filePath();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{ \"hotkey\": \"option\", broken");
        }
        QCOMPARE(runTestChild(u"defaults"_s), 0); // the child starts with defaults
        const QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({u"settings.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(path).absolutePath() + u"/"_s + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{ \"hotkey\": \"option\", broken"));
        QVERIFY(FileLogger::shared().readLog().contains(u"moved aside"_s));
        QFile::remove(kept.fileName());
    }

    void fileSetAsideNeverReplacesAnEarlierOne()
    {
        const QString path = Settings::filePath();
        const QDir folder = QFileInfo(path).absoluteDir();
        // Earlier files set aside under every name this run could pick for its time stamp.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList earlier;
        for (int second = -2; second <= 30; ++second) {
            const QString name = u"settings.json.unreadable-"_s + now.addSecs(second).toString(u"yyyyMMdd-HHmmss"_s);
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
            earlier << name;
        }
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{ broken");
        }
        QCOMPARE(runTestChild(u"defaults then a change"_s), 0);

        for (const QString &name : std::as_const(earlier)) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), name.toUtf8());
        }
        // The name the child chose, from its log line; whatever the clock did meanwhile, it is
        // new and holds the broken file.
        const QString log = FileLogger::shared().readLog();
        const QString marker = u"moved aside to "_s;
        const qsizetype at = log.lastIndexOf(marker);
        QVERIFY(at >= 0);
        const QString aside = log.mid(at + marker.size()).section(u' ', 0, 0);
        const QString name = QFileInfo(aside).fileName();
        QVERIFY2(!earlier.contains(name), qPrintable(name));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{ broken"));
        // Its time stamp's own name was taken: the next free one.
        if (earlier.contains(name.chopped(2)))
            QVERIFY(name.endsWith(u"-2"_s));
        for (const QString &name : folder.entryList({u"settings.json.unreadable-*"_s}, QDir::Files))
            QFile::remove(folder.filePath(name));
    }

    // The file holds dictionary terms and samples of what the user dictated.
    void aLockLeftByAKilledWriterIsRemoved()
    {
        QFile lock(Settings::filePath() + u".lock"_s);
        QVERIFY(lock.open(QIODevice::WriteOnly)); // empty, as a writer killed mid-save leaves it
        lock.close();
        QVERIFY(Settings::removeLeftoverLock());
        QVERIFY(!lock.exists());
        QVERIFY(!Settings::removeLeftoverLock());
    }

    void fileAndFolderArePrivate()
    {
        const QString path = Settings::filePath();
        const QString folder = QFileInfo(path).absolutePath();
        const auto groupOrOthers = [](const QString &p) {
            return QFile::permissions(p) & QFileDevice::Permissions(0x0077);
        };

        // A first start.
        QFile::remove(path);
        QDir(folder).removeRecursively();
        Settings::initialize();
        Settings::setValue(u"hotkey"_s, u"option"_s);
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(groupOrOthers(folder), QFileDevice::Permissions());
        QCOMPARE(groupOrOthers(path), QFileDevice::Permissions());

        // Files from earlier versions are made private too, and what they hold is kept.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        QFile::setPermissions(path, QFileDevice::Permissions(0x6644));
        Settings::initialize();
        QCOMPARE(groupOrOthers(folder), QFileDevice::Permissions());
        QCOMPARE(groupOrOthers(path), QFileDevice::Permissions());
        QCOMPARE(Settings::stringValue(u"hotkey"_s), u"option"_s);
    }

    void unsavableSettingsAreReportedOnce_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file mode 000") << u"file 000"_s << u"the file cannot be read"_s;
        QTest::newRow("read-only file") << u"file 444"_s << u"the file is read-only"_s;
        QTest::newRow("read-only folder") << u"folder 555"_s << u"its folder is read-only"_s;
        QTest::newRow("the path is a folder") << u"path is a folder"_s << u"the path is a folder"_s;
    }

    void unsavableSettingsAreReportedOnce()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        const QString path = Settings::filePath();
        const QString folder = QFileInfo(path).absolutePath();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{\"hotkey\": \"globe\"}");
        }
        if (setup == u"file 000"_s) {
            QFile::setPermissions(path, {});
        } else if (setup == u"file 444"_s) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        } else if (setup == u"folder 555"_s) {
            QFile::setPermissions(folder, QFileDevice::Permissions(0x5555));
        } else {
            QFile::remove(path);
            QVERIFY(QDir().mkpath(path));
        }

        QByteArray output;
        const int exitCode = runTestChild(u"unsaved"_s, &output);
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7700));
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::setPermissions(path, QFileDevice::Permissions(0x6600));

        QCOMPARE(exitCode, 0);
        const QString text = QString::fromUtf8(output);
        const QString line = u"[Settings] Settings cannot be saved to "_s + path + u" ("_s + reason + u")"_s;
        QVERIFY2(text.count(line) == 1, qPrintable(text));
        QCOMPARE(text.count(u"[Settings] Settings cannot be saved"_s), 1);
        if (setup != u"path is a folder"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("{\"hotkey\": \"globe\"}"));
        }
    }

    // Numbers beyond what a qint64 holds stay floating point (converting them is undefined).
    void numbersKeepTheirKind_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("integer") << QByteArray("42") << QVariant(qlonglong(42));
        QTest::newRow("negative integer") << QByteArray("-7") << QVariant(qlonglong(-7));
        QTest::newRow("fraction") << QByteArray("0.25") << QVariant(0.25);
        QTest::newRow("1e19 is beyond qint64") << QByteArray("1e19") << QVariant(1e19);
        QTest::newRow("-1e19 is beyond qint64") << QByteArray("-1e19") << QVariant(-1e19);
        QTest::newRow("1e300") << QByteArray("1e300") << QVariant(1e300);
        QTest::newRow("9.3e18 is just beyond qint64") << QByteArray("9.3e18") << QVariant(9.3e18);
        QTest::newRow("1e16 is past the exact range") << QByteArray("1e16") << QVariant(1e16);
    }

    void numbersKeepTheirKind()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVariant, expected);
        QSettings::SettingsMap map;
        QVERIFY(Settings::fromJson("{\"n\": " + json + "}", map));
        const QVariant value = map.value(u"n"_s);
        QCOMPARE(value.metaType(), expected.metaType());
        QCOMPARE(value, expected);
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestSettings, childMain)
#include "tst_settings.moc"
