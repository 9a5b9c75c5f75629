#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

int childMain(const QString &mode)
{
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
};

MQ_TEST_MAIN_WITH_CHILD(TestSettings, childMain)
#include "tst_settings.moc"
