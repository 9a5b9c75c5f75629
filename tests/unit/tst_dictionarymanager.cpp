#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "models/Conventions.h"
#include "polish/DictionaryManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QString header =
    u"## Personal Dictionary — Proper Noun Correction\nThe following terms are domain-specific vocabulary, proper nouns, or technical terms that the user uses frequently. If the transcription contains phonetically similar but incorrect words, correct them to match these terms:\n"_s;

DictionaryEntry entry(const QString &term, const QString &pronunciation = {})
{
    return DictionaryEntry{QUuid::createUuid(), term, pronunciation};
}

QStringList terms(const QList<DictionaryEntry> &entries)
{
    QStringList result;
    for (const DictionaryEntry &e : entries)
        result << e.term;
    return result;
}

QList<DictionaryEntry> storedEntries()
{
    QList<DictionaryEntry> result;
    for (const QJsonValue &value : QJsonDocument::fromJson(*Settings::dataValue(u"personalDictionary"_s)).array())
        result << *DictionaryEntry::fromJson(value);
    return result;
}

} // namespace

class TestDictionaryManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        FileLogger::shared().clearLog();
    }

    void texts_data()
    {
        QTest::addColumn<QList<DictionaryEntry>>("entries");
        QTest::addColumn<QVariant>("hint");
        QTest::addColumn<QVariant>("rules");
        QTest::newRow("empty") << QList<DictionaryEntry>{} << QVariant() << QVariant();
        QTest::newRow("term, then term with pronunciation")
            << QList<DictionaryEntry>{entry(u"Kubernetes"_s), entry(u"Qwen"_s, u"chwen"_s)}
            << QVariant(u"Kubernetes, Qwen (chwen)"_s)
            << QVariant(header + u"- Kubernetes\n- Qwen (pronounced: chwen)"_s);
        QTest::newRow("blank pronunciation counts as present")
            << QList<DictionaryEntry>{entry(u"Zed"_s, u"  "_s)} << QVariant(u"Zed (  )"_s)
            << QVariant(header + u"- Zed (pronounced:   )"_s);
        QTest::newRow("repeated term appears twice")
            << QList<DictionaryEntry>{entry(u"张三"_s), entry(u"张三"_s, u"zhang san"_s)}
            << QVariant(u"张三, 张三 (zhang san)"_s) << QVariant(header + u"- 张三\n- 张三 (pronounced: zhang san)"_s);
    }

    void texts()
    {
        QFETCH(QList<DictionaryEntry>, entries);
        QFETCH(QVariant, hint);
        QFETCH(QVariant, rules);
        DictionaryManager manager;
        for (const DictionaryEntry &e : entries)
            manager.addEntry(e);
        QCOMPARE(manager.whisperPromptHint().has_value(), hint.isValid());
        QCOMPARE(manager.whisperPromptHint().value_or(QString()), hint.toString());
        QCOMPARE(manager.llmCorrectionRules().has_value(), rules.isValid());
        QCOMPARE(manager.llmCorrectionRules().value_or(QString()), rules.toString());
    }

    void firstUseWithoutDataLogsNothing()
    {
        DictionaryManager manager;
        QVERIFY(manager.entries().isEmpty());
        QCOMPARE(FileLogger::shared().readLog(), QString());
        QVERIFY(!Settings::contains(u"personalDictionary"_s));
    }

    void operationsStoreTheList()
    {
        DictionaryManager manager;
        QSignalSpy spy(&manager, &DictionaryManager::entriesChanged);
        const QList<DictionaryEntry> four{entry(u"A"_s), entry(u"B"_s, u"bee"_s), entry(u"C"_s), entry(u"D"_s)};
        for (const DictionaryEntry &e : four)
            manager.addEntry(e);
        QCOMPARE(spy.count(), 4);
        QCOMPARE(storedEntries(), four);
        const QJsonObject first = QJsonDocument::fromJson(*Settings::dataValue(u"personalDictionary"_s))[0].toObject();
        QCOMPARE(first.keys(), (QStringList{u"id"_s, u"pronunciation"_s, u"term"_s}));
        QCOMPARE(first[u"id"_s].toString(), Conventions::uuidString(four[0].id));

        DictionaryEntry changed = four[1];
        changed.term = u"Bee"_s;
        manager.updateEntry(changed);
        QCOMPARE(storedEntries()[1], changed);

        // Positions count before any removal.
        manager.deleteEntries({0, 2});
        QCOMPARE(terms(manager.entries()), (QStringList{u"Bee"_s, u"D"_s}));
        QCOMPARE(storedEntries(), manager.entries());
        QVERIFY(FileLogger::shared().readLog().contains(u"[DEBUG] [DictionaryManager] Saved 2 entries\n"_s));

        // An unknown id: update changes and writes nothing, logs nothing.
        FileLogger::shared().clearLog();
        const int signalsBefore = spy.count();
        Settings::remove(u"personalDictionary"_s);
        manager.updateEntry(entry(u"X"_s));
        QVERIFY(!Settings::contains(u"personalDictionary"_s));
        QCOMPARE(FileLogger::shared().readLog(), QString());
        QCOMPARE(spy.count(), signalsBefore);

        // ...while delete stores the unchanged list again and says so.
        manager.deleteEntry(QUuid::createUuid());
        QCOMPARE(storedEntries(), manager.entries());
        QVERIFY(FileLogger::shared().readLog().contains(u"[DictionaryManager] Saved 2 entries"_s));

        manager.deleteEntry(changed.id);
        QCOMPARE(terms(manager.entries()), QStringList{u"D"_s});
    }

    void loadingStoredEntries_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expectedCount");
        QTest::addColumn<QString>("expectedLog");
        QTest::newRow("lower-case id, other key order")
            << QByteArray(
                   "[ {\"term\":\"Qwen\", \"pronunciation\":\"\", \"id\":\"6f1c2b3a-0000-4000-8000-00000000c0de\"} ]")
            << 1 << u"[DEBUG] [DictionaryManager] Loaded 1 entries"_s;
        QTest::newRow("empty array") << QByteArray("[]") << 0 << u"[DictionaryManager] Loaded 0 entries"_s;
        QTest::newRow("entry without pronunciation")
            << QByteArray("[{\"term\":\"Qwen\",\"id\":\"6F1C2B3A-0000-4000-8000-00000000C0DE\"}]") << 0
            << u"[ERROR] [DictionaryManager] Failed to load entries: "_s;
        QTest::newRow("id not a UUID") << QByteArray("[{\"term\":\"Q\",\"pronunciation\":\"\",\"id\":\"42\"}]") << 0
                                       << u"[ERROR] [DictionaryManager] Failed to load entries: "_s;
        QTest::newRow("an object") << QByteArray("{}") << 0
                                   << u"[ERROR] [DictionaryManager] Failed to load entries: "_s;
    }

    void loadingStoredEntries()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, expectedCount);
        QFETCH(QString, expectedLog);
        Settings::setValue(u"personalDictionary"_s, stored);
        DictionaryManager manager;
        QCOMPARE(manager.entries().size(), expectedCount);
        QVERIFY2(FileLogger::shared().readLog().contains(expectedLog), qPrintable(FileLogger::shared().readLog()));
    }
};

MQ_TEST_MAIN(TestDictionaryManager)
#include "tst_dictionarymanager.moc"
