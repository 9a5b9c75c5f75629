#include "TestMain.h"

#include "foundation/SettingsKeys.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const SettingKey<bool> boolKey{u"testBool", true};
const SettingKey<QString> textKey{u"testText", u"fallback"_s};
const SettingKey<QStringList> listKey{u"testList", {u"one"_s}};
const OptionalSettingKey<QString> optionalTextKey{u"testOptionalText"};
const OptionalSettingKey<QByteArray> optionalDataKey{u"testOptionalData"};

// What the accessor for `kind` reads; an invalid variant for nothing.
QVariant read(const QString &kind)
{
    if (kind == u"bool"_s)
        return Settings::get(boolKey);
    if (kind == u"text"_s)
        return Settings::get(textKey);
    if (kind == u"list"_s)
        return Settings::get(listKey);
    if (kind == u"optional text"_s) {
        const std::optional<QString> value = Settings::get(optionalTextKey);
        return value ? QVariant(*value) : QVariant();
    }
    const std::optional<QByteArray> value = Settings::get(optionalDataKey);
    return value ? QVariant(*value) : QVariant();
}

QString nameOf(const QString &kind)
{
    if (kind == u"bool"_s)
        return boolKey.name.toString();
    if (kind == u"text"_s)
        return textKey.name.toString();
    if (kind == u"list"_s)
        return listKey.name.toString();
    if (kind == u"optional text"_s)
        return optionalTextKey.name.toString();
    return optionalDataKey.name.toString();
}

QJsonObject storedFile()
{
    QFile file(Settings::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

/// The typed accessors over the settings table: a value of another type counts as absent.
class TestSettingsKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        Settings::sync();
    }

    void accessorsReadOnlyTheirOwnType_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("bool absent gives its default") << u"bool"_s << QVariant() << QVariant(true);
        QTest::newRow("bool stored false") << u"bool"_s << QVariant(false) << QVariant(false);
        QTest::newRow("bool stored as text \"false\" is absent") << u"bool"_s << QVariant(u"false"_s) << QVariant(true);
        QTest::newRow("bool stored as number 0 is absent") << u"bool"_s << QVariant(0) << QVariant(true);
        QTest::newRow("text absent gives its default") << u"text"_s << QVariant() << QVariant(u"fallback"_s);
        QTest::newRow("text stored") << u"text"_s << QVariant(u"option"_s) << QVariant(u"option"_s);
        QTest::newRow("empty text is text") << u"text"_s << QVariant(u""_s) << QVariant(u""_s);
        QTest::newRow("text stored as number is absent") << u"text"_s << QVariant(42) << QVariant(u"fallback"_s);
        QTest::newRow("text stored as bool is absent") << u"text"_s << QVariant(true) << QVariant(u"fallback"_s);
        QTest::newRow("list absent gives its default") << u"list"_s << QVariant() << QVariant(QStringList{u"one"_s});
        QTest::newRow("list of text") << u"list"_s << QVariant(QVariantList{u"a"_s, u"b"_s})
                                      << QVariant(QStringList{u"a"_s, u"b"_s});
        QTest::newRow("empty list") << u"list"_s << QVariant(QVariantList{}) << QVariant(QStringList{});
        QTest::newRow("list with a number is absent")
            << u"list"_s << QVariant(QVariantList{u"a"_s, 1}) << QVariant(QStringList{u"one"_s});
        QTest::newRow("list stored as text is absent")
            << u"list"_s << QVariant(u"a"_s) << QVariant(QStringList{u"one"_s});
        QTest::newRow("optional text absent is nothing") << u"optional text"_s << QVariant() << QVariant();
        QTest::newRow("optional text stored") << u"optional text"_s << QVariant(u"gpt"_s) << QVariant(u"gpt"_s);
        QTest::newRow("optional text stored as number is nothing") << u"optional text"_s << QVariant(1.5) << QVariant();
        QTest::newRow("optional text stored as data is nothing")
            << u"optional text"_s << QVariant(QByteArray("x")) << QVariant();
        QTest::newRow("optional data absent is nothing") << u"optional data"_s << QVariant() << QVariant();
        QTest::newRow("optional data stored")
            << u"optional data"_s << QVariant(QByteArray("[]")) << QVariant(QByteArray("[]"));
        QTest::newRow("optional data stored as text is nothing")
            << u"optional data"_s << QVariant(u"[]"_s) << QVariant();
    }

    void accessorsReadOnlyTheirOwnType()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        if (stored.isValid())
            Settings::setValue(nameOf(kind), stored);
        QCOMPARE(read(kind), expected);
    }

    void setWritesTheKeysTypeToTheFile()
    {
        Settings::set(boolKey, false);
        Settings::set(textKey, u"option"_s);
        Settings::set(listKey, QStringList{u"tiny"_s, u"base"_s});
        Settings::set(optionalTextKey, u"gpt"_s);
        Settings::set(optionalDataKey, QByteArray("[1]"));
        const QJsonObject file = storedFile();
        QCOMPARE(file.value(u"testBool"_s), QJsonValue(false));
        QCOMPARE(file.value(u"testText"_s), QJsonValue(u"option"_s));
        QCOMPARE(file.value(u"testList"_s), QJsonValue(QJsonArray{u"tiny"_s, u"base"_s}));
        QCOMPARE(file.value(u"testOptionalText"_s), QJsonValue(u"gpt"_s));
        QCOMPARE(file.value(u"testOptionalData"_s), QJsonValue(QJsonObject{{u"@data"_s, u"[1]"_s}}));
        QCOMPARE(Settings::get(boolKey), false);
        QCOMPARE(Settings::get(listKey), (QStringList{u"tiny"_s, u"base"_s}));
    }

    void removeBringsBackTheDefault()
    {
        Settings::set(boolKey, false);
        Settings::set(optionalTextKey, u"gpt"_s);
        Settings::remove(boolKey);
        Settings::remove(optionalTextKey);
        QCOMPARE(Settings::get(boolKey), true);
        QCOMPARE(Settings::get(optionalTextKey), std::nullopt);
        QVERIFY(!storedFile().contains(u"testBool"_s));
        QVERIFY(!storedFile().contains(u"testOptionalText"_s));
    }
};

MQ_TEST_MAIN(TestSettingsKeys)
#include "tst_settingskeys.moc"
