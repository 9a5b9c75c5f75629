#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "models/Conventions.h"
#include "polish/DictionaryManager.h"
#include "polish/ModeManager.h"
#include "polish/StyleLearner.h"

using namespace Qt::StringLiterals;

namespace {

const QUuid modeId = QUuid::fromString(u"6F1C2B3A-0000-4000-8000-00000000C0DE"_s);
const QUuid entryId = QUuid::fromString(u"0A1B2C3D-0000-4000-8000-0000000000E1"_s);

// The user's lists as one process leaves them.
int childMain(const QString &mode)
{
    Settings::initialize();
    if (mode != u"write"_s)
        return 2;
    ModeManager::shared().addMode(
        Mode{modeId, u"Pirate ☠"_s, u"Talk like a pirate.\n\"Arr\""_s, u"en-GB"_s, u"🏴‍☠️"_s, false});
    ModeManager::shared().selectMode(modeId);
    DictionaryManager::shared().addEntry(DictionaryEntry{entryId, u"Qwen"_s, u"chwen"_s});
    DictionaryManager::shared().addEntry(DictionaryEntry{QUuid::createUuid(), u"张三"_s, QString()});
    StyleLearner::shared().recordSample(u"um send it to John no Mike"_s, u"Send it to Mike."_s);
    Settings::sync();
    return 0;
}

} // namespace

class TestStoredLists : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        Settings::sync();
        FileLogger::shared().clearLog();
        // The clear is queued; a child process must not write before it has happened.
        QCOMPARE(FileLogger::shared().readLog(), QString());
    }

    void listsSurviveARestart()
    {
        QCOMPARE(runTestChild(u"write"_s), 0);
        Settings::sync(); // pick up what the other process wrote

        ModeManager modes;
        QCOMPARE(modes.modes().size(), 6);
        QCOMPARE(modes.modes().last(), (Mode{modeId, u"Pirate ☠"_s, u"Talk like a pirate.\n\"Arr\""_s, u"en-GB"_s,
                                             u"🏴‍☠️"_s, false}));
        QCOMPARE(modes.selectedModeId(), modeId);
        QCOMPARE(modes.currentLanguage(), u"en-GB"_s);

        DictionaryManager dictionary;
        QCOMPARE(dictionary.whisperPromptHint(), u"Qwen (chwen), 张三"_s);
        QCOMPARE(dictionary.entries().first().id, entryId);

        StyleLearner learner;
        QCOMPARE(learner.samples().size(), 1);
        QCOMPARE(learner.samples().first().polishedText, u"Send it to Mike."_s);
        QVERIFY(std::abs(learner.samples().first().timestamp.secsTo(QDateTime::currentDateTime())) < 300); // loose
    }

    // A list that cannot be read is not erased by the next write: it is kept under a side key.
    void unreadableListIsKeptBeforeTheFirstWrite_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        const QByteArray modeMissingIcon = "[{\"id\":\"6F1C2B3A-0000-4000-8000-00000000C0DE\",\"name\":\"Mine\","
                                           "\"systemPrompt\":\"P\",\"language\":\"zh\",\"isBuiltin\":false}]";
        QTest::newRow("modes: element lacks a key") << u"customModes"_s << QVariant(modeMissingIcon);
        QTest::newRow("modes: not JSON") << u"customModes"_s << QVariant(QByteArray("[{\"id\":"));
        QTest::newRow("modes: text instead of data") << u"customModes"_s << QVariant(u"[]"_s);
        QTest::newRow("dictionary: element lacks a key")
            << u"personalDictionary"_s << QVariant(QByteArray("[{\"term\":\"Qwen\"},{\"id\":1}]"));
        QTest::newRow("dictionary: binary") << u"personalDictionary"_s << QVariant(QByteArray("\xff\xfe\x01", 3));
        QTest::newRow("samples: element lacks a key")
            << u"styleLearnerSamples"_s << QVariant(QByteArray("[{\"rawText\":\"abcdefghijk\"}]"));
    }

    void unreadableListIsKeptBeforeTheFirstWrite()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        Settings::setValue(u"%1.unreadable"_s.arg(key), u"kept by an earlier run"_s);
        Settings::setValue(key, stored);

        const auto writeOnce = [&key]() -> qsizetype {
            if (key == u"customModes"_s) {
                ModeManager manager;
                manager.addMode(Mode::newCustomMode());
                return manager.modes().size() - 5;
            }
            if (key == u"personalDictionary"_s) {
                DictionaryManager manager;
                manager.addEntry(DictionaryEntry{QUuid::createUuid(), u"Qwen"_s, QString()});
                return manager.entries().size();
            }
            StyleLearner learner;
            learner.recordSample(u"a raw text of some length"_s, u"A polished text."_s);
            return learner.samples().size();
        };

        // The unreadable list counts as empty; the write keeps it first, without touching the earlier copy.
        QCOMPARE(writeOnce(), 1);
        QCOMPARE(Settings::value(key + u".unreadable-2"_s), stored);
        QCOMPARE(Settings::value(key + u".unreadable"_s), QVariant(u"kept by an earlier run"_s));
        QVERIFY(Settings::dataValue(key).has_value());
        const QString log = FileLogger::shared().readLog();
        QVERIFY2(log.contains(u"[ERROR] "_s) && log.contains(u"kept it under "_s + key + u".unreadable-2"_s),
                 qPrintable(log));

        // The list is readable again: the next run keeps nothing more aside.
        QCOMPARE(writeOnce(), 2);
        QVERIFY(!Settings::contains(key + u".unreadable-3"_s));
    }

    void readableListsAreNotCopied()
    {
        ModeManager modes;
        modes.addMode(Mode::newCustomMode());
        DictionaryManager dictionary;
        dictionary.addEntry(DictionaryEntry{QUuid::createUuid(), u"Qwen"_s, QString()});
        ModeManager again;
        again.addMode(Mode::newCustomMode());
        DictionaryManager dictionaryAgain;
        dictionaryAgain.deleteEntry(QUuid::createUuid());
        for (const QString &key : Settings::store().allKeys())
            QVERIFY2(!key.contains(u"unreadable"_s), qPrintable(key));
        QCOMPARE(again.modes().size(), 7);
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestStoredLists, childMain)
#include "tst_storedlists.moc"
