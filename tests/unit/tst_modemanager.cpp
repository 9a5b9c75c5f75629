#include "TestMain.h"

#include "foundation/Settings.h"
#include "models/Conventions.h"
#include "models/StyleTexts.h"
#include "polish/ModeManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QString autoId = u"00000000-0000-0000-0000-000000000001"_s;
const QString zhId = u"00000000-0000-0000-0000-000000000002"_s;
const QString enUSId = u"00000000-0000-0000-0000-000000000003"_s;
const QString enGBId = u"00000000-0000-0000-0000-000000000004"_s;
const QString mixId = u"00000000-0000-0000-0000-000000000005"_s;
const QString customId = u"6F1C2B3A-0000-4000-8000-00000000C0DE"_s;

const QString zhEdit =
    u"你是一个文本编辑助手。用户会给你一段原始文本和一条编辑指令。请严格按照指令修改原始文本，只返回修改后的结果，不要添加任何解释或多余内容。"_s;
const QString autoEdit =
    u"你是一个文本编辑助手。用户会给你一段原始文本和一条编辑指令。请严格按照指令修改原始文本，保留英文术语和专有名词不翻译，只返回修改后的结果，不要添加任何解释或多余内容。"_s;
const QString usEdit =
    u"You are a text editing assistant. The user will give you original text and an editing instruction. Modify the text strictly according to the instruction. Use American English spelling and conventions. Return only the modified result with no explanation or extra content."_s;
const QString gbEdit =
    u"You are a text editing assistant. The user will give you original text and an editing instruction. Modify the text strictly according to the instruction. Use British English spelling and conventions. Return only the modified result with no explanation or extra content."_s;
const QString zhPreamble = zhEdit + u"\n\n"_s;
const QString enPreamble =
    u"You are a text editing assistant. The user will give you original text and an editing instruction. Modify the text strictly according to the instruction. Return only the modified result with no explanation or extra content.\n\n"_s;

QByteArray modeJson(const QString &id, const QString &language, const QString &prompt, bool withIcon = true)
{
    QJsonObject object{{u"id"_s, id},
                       {u"name"_s, u"Mine"_s},
                       {u"systemPrompt"_s, prompt},
                       {u"language"_s, language},
                       {u"isBuiltin"_s, false}};
    if (withIcon)
        object.insert(u"icon"_s, u"✏️"_s);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray list(const QList<QByteArray> &elements)
{
    return '[' + elements.join(',') + ']';
}

QStringList ids(const QList<Mode> &modes)
{
    QStringList result;
    for (const Mode &mode : modes)
        result << Conventions::uuidString(mode.id);
    return result;
}

const QStringList builtinIds{autoId, zhId, mixId, enUSId, enGBId};

} // namespace

class TestModeManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
    }

    void builtinModesInOrder()
    {
        const QList<Mode> modes = ModeManager::builtinModes();
        QCOMPARE(ids(modes), builtinIds);
        QStringList names, languages, icons;
        for (const Mode &mode : modes) {
            names << mode.name;
            languages << mode.language;
            icons << mode.icon;
            QVERIFY(mode.isBuiltin);
        }
        QCOMPARE(names,
                 (QStringList{u"自动 (Auto)"_s, u"中文润色"_s, u"中英混合"_s, u"English (US)"_s, u"English (UK)"_s}));
        QCOMPARE(languages, (QStringList{u"auto"_s, u"zh"_s, u"auto"_s, u"en-US"_s, u"en-GB"_s}));
        QCOMPARE(icons, (QStringList{u"\U0001F310"_s, u"\U0001F1E8\U0001F1F3"_s, u"\U0001F500"_s,
                                     u"\U0001F1FA\U0001F1F8"_s, u"\U0001F1EC\U0001F1E7"_s}));
        QCOMPARE(modes[0].systemPrompt, QString());
        QCOMPARE(modes[1].systemPrompt, StyleTexts::chinese());
        QVERIFY(modes[2].systemPrompt.startsWith(u"## 语言风格\n- 中文部分："_s));
        QVERIFY(modes[3].systemPrompt.contains(u"(color, organize, center etc.)"_s));
        QVERIFY(modes[4].systemPrompt.contains(u"(colour, organise, centre etc.)"_s));
    }

    void newCustomModes()
    {
        const Mode a = Mode::newCustomMode();
        const Mode b = Mode::newCustomMode();
        QVERIFY(a.id != b.id);
        QVERIFY(!a.id.isNull());
        Mode sameId = b;
        sameId.id = a.id;
        QCOMPARE(sameId, a);
        QCOMPARE(a.name, u"New Mode"_s);
        QCOMPARE(a.systemPrompt, QString());
        QCOMPARE(a.language, u"auto"_s);
        QCOMPARE(a.icon, u"\u270F\uFE0F"_s);
        QVERIFY(!a.isBuiltin);
    }

    void loading_data()
    {
        QTest::addColumn<QVariant>("storedSelection");
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QByteArray>("customModes");
        QTest::addColumn<QString>("expectedSelection");
        QTest::addColumn<QString>("expectedStored");
        QTest::addColumn<int>("expectedCount");
        const QByteArray one = list({modeJson(customId, u"auto"_s, u"P"_s)});
        QTest::newRow("first launch") << QVariant() << QVariant() << QByteArray() << autoId << autoId << 5;
        QTest::newRow("old language en-GB")
            << QVariant() << QVariant(u"en-GB"_s) << QByteArray() << enGBId << enGBId << 5;
        QTest::newRow("old language en-US")
            << QVariant() << QVariant(u"en-US"_s) << QByteArray() << enUSId << enUSId << 5;
        QTest::newRow("old language fr") << QVariant() << QVariant(u"fr"_s) << QByteArray() << autoId << autoId << 5;
        QTest::newRow("deleted custom mode, language zh")
            << QVariant(customId) << QVariant(u"zh"_s) << QByteArray() << zhId << zhId << 5;
        QTest::newRow("selection not a UUID")
            << QVariant(u"mixed"_s) << QVariant() << QByteArray() << autoId << autoId << 5;
        QTest::newRow("selection not text") << QVariant(5) << QVariant(u"zh"_s) << QByteArray() << zhId << zhId << 5;
        QTest::newRow("stored mixed mode kept")
            << QVariant(mixId) << QVariant(u"zh"_s) << QByteArray() << mixId << mixId << 5;
        QTest::newRow("custom mode in lower case kept as stored")
            << QVariant(customId.toLower()) << QVariant() << one << customId << customId.toLower() << 6;
        QTest::newRow("one custom mode lacks icon")
            << QVariant() << QVariant()
            << list({modeJson(customId, u"auto"_s, u"P"_s),
                     modeJson(u"7F1C2B3A-0000-4000-8000-00000000C0DE"_s, u"zh"_s, u"Q"_s, false)})
            << autoId << autoId << 5;
        QTest::newRow("custom modes not JSON") << QVariant() << QVariant() << QByteArray("[{") << autoId << autoId << 5;
    }

    void loading()
    {
        QFETCH(QVariant, storedSelection);
        QFETCH(QVariant, language);
        QFETCH(QByteArray, customModes);
        QFETCH(QString, expectedSelection);
        QFETCH(QString, expectedStored);
        QFETCH(int, expectedCount);
        if (storedSelection.isValid())
            Settings::setValue(u"selectedModeId"_s, storedSelection);
        if (language.isValid())
            Settings::setValue(u"language"_s, language);
        if (!customModes.isNull())
            Settings::setValue(u"customModes"_s, customModes);

        ModeManager manager;
        QCOMPARE(Conventions::uuidString(manager.selectedModeId()), expectedSelection);
        QCOMPARE(Settings::stringValue(u"selectedModeId"_s), expectedStored);
        QCOMPARE(manager.modes().size(), expectedCount);
        QCOMPARE(ids(manager.modes()).mid(0, 5), builtinIds);
        // The old key is read, never changed; unreadable custom modes are left as they were.
        QCOMPARE(Settings::value(u"language"_s), language);
        if (!customModes.isNull())
            QCOMPARE(Settings::dataValue(u"customModes"_s), customModes);
    }

    void resolvePrompt_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QVariant>("detected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("auto, none") << autoId << QVariant() << StyleTexts::americanEnglish();
        QTest::newRow("auto, zh") << autoId << QVariant(u"zh"_s) << StyleTexts::chinese();
        QTest::newRow("auto, en-GB") << autoId << QVariant(u"en-GB"_s) << StyleTexts::britishEnglish();
        QTest::newRow("auto, fr") << autoId << QVariant(u"fr"_s) << StyleTexts::americanEnglish();
        QTest::newRow("auto, auto") << autoId << QVariant(u"auto"_s) << QString();
        QTest::newRow("mixed ignores the argument") << mixId << QVariant(u"en-US"_s) << StyleTexts::chineseEnglishMix();
        QTest::newRow("zh ignores the argument") << zhId << QVariant(u"en-GB"_s) << StyleTexts::chinese();
        QTest::newRow("custom") << customId << QVariant(u"zh"_s) << u"P"_s;
        QTest::newRow("unknown selection reads as auto")
            << u"11111111-2222-3333-4444-555555555555"_s << QVariant(u"zh"_s) << StyleTexts::chinese();
    }

    void resolvePrompt()
    {
        QFETCH(QString, selected);
        QFETCH(QVariant, detected);
        QFETCH(QString, expected);
        Settings::setValue(u"customModes"_s, list({modeJson(customId, u"en-GB"_s, u"P"_s)}));
        ModeManager manager;
        manager.selectMode(QUuid::fromString(selected));
        const std::optional<QString> language = detected.isValid() ? std::optional(detected.toString()) : std::nullopt;
        QCOMPARE(manager.resolvePrompt(language), expected);
    }

    void resolveEditPrompt_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("customLanguage");
        QTest::addColumn<QString>("customPrompt");
        QTest::addColumn<QVariant>("detected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("auto, zh is not the auto text")
            << autoId << QString() << QString() << QVariant(u"zh"_s) << zhEdit;
        QTest::newRow("auto, none") << autoId << QString() << QString() << QVariant() << usEdit;
        QTest::newRow("auto, en-GB") << autoId << QString() << QString() << QVariant(u"en-GB"_s) << gbEdit;
        QTest::newRow("auto, fr") << autoId << QString() << QString() << QVariant(u"fr"_s) << usEdit;
        QTest::newRow("mixed") << mixId << QString() << QString() << QVariant(u"zh"_s) << autoEdit;
        QTest::newRow("zh") << zhId << QString() << QString() << QVariant(u"en-US"_s) << zhEdit;
        QTest::newRow("en-GB") << enGBId << QString() << QString() << QVariant() << gbEdit;
        QTest::newRow("custom auto, detected zh")
            << customId << u"auto"_s << u"P"_s << QVariant(u"zh"_s) << zhPreamble + u"P"_s;
        QTest::newRow("custom auto, detected none")
            << customId << u"auto"_s << u"P"_s << QVariant() << enPreamble + u"P"_s;
        QTest::newRow("custom auto, detected en-US")
            << customId << u"auto"_s << u"P"_s << QVariant(u"en-US"_s) << enPreamble + u"P"_s;
        QTest::newRow("custom empty prompt") << customId << u"auto"_s << QString() << QVariant(u"zh"_s) << zhPreamble;
        QTest::newRow("custom en-GB gets no British directive")
            << customId << u"en-GB"_s << u"P"_s << QVariant(u"zh"_s) << enPreamble + u"P"_s;
        QTest::newRow("custom zh ignores detection")
            << customId << u"zh"_s << u"P"_s << QVariant(u"en-US"_s) << zhPreamble + u"P"_s;
    }

    void resolveEditPrompt()
    {
        QFETCH(QString, selected);
        QFETCH(QString, customLanguage);
        QFETCH(QString, customPrompt);
        QFETCH(QVariant, detected);
        QFETCH(QString, expected);
        if (!customLanguage.isEmpty())
            Settings::setValue(u"customModes"_s, list({modeJson(customId, customLanguage, customPrompt)}));
        ModeManager manager;
        manager.selectMode(QUuid::fromString(selected));
        const std::optional<QString> language = detected.isValid() ? std::optional(detected.toString()) : std::nullopt;
        QCOMPARE(manager.resolveEditPrompt(language), expected);
    }

    void addUpdateAndSelect()
    {
        ModeManager manager;
        QSignalSpy modesSpy(&manager, &ModeManager::modesChanged);
        QSignalSpy selectionSpy(&manager, &ModeManager::selectedModeIdChanged);
        Mode mode = Mode::newCustomMode();
        manager.addMode(mode);
        QCOMPARE(modesSpy.count(), 1);
        QCOMPARE(manager.modes().last(), mode);

        const QJsonArray stored = QJsonDocument::fromJson(*Settings::dataValue(u"customModes"_s)).array();
        QCOMPARE(stored.size(), 1);
        const QJsonObject object = stored.first().toObject();
        QCOMPARE(object.keys(),
                 (QStringList{u"icon"_s, u"id"_s, u"isBuiltin"_s, u"language"_s, u"name"_s, u"systemPrompt"_s}));
        QCOMPARE(object[u"id"_s].toString(), Conventions::uuidString(mode.id));
        QCOMPARE(object[u"id"_s].toString(), object[u"id"_s].toString().toUpper());
        QCOMPARE(object[u"isBuiltin"_s], QJsonValue(false));

        mode.systemPrompt = u"Short."_s;
        manager.updateMode(mode);
        QCOMPARE(modesSpy.count(), 2);
        QCOMPARE(Mode::fromJson(QJsonDocument::fromJson(*Settings::dataValue(u"customModes"_s)).array().first()), mode);

        // An id no mode has: nothing changes, nothing is written.
        Settings::remove(u"customModes"_s);
        manager.updateMode(Mode::newCustomMode());
        QCOMPARE(modesSpy.count(), 2);
        QVERIFY(!Settings::contains(u"customModes"_s));

        // Any id is selected and stored; an unknown one reads as Auto.
        const QUuid stranger = QUuid::createUuid();
        manager.selectMode(stranger);
        QCOMPARE(selectionSpy.count(), 1);
        QCOMPARE(Settings::stringValue(u"selectedModeId"_s), Conventions::uuidString(stranger));
        QCOMPARE(Conventions::uuidString(manager.selectedMode().id), autoId);
        QCOMPARE(manager.currentLanguage(), u"auto"_s);
        manager.selectMode(QUuid::fromString(enGBId));
        QCOMPARE(manager.currentLanguage(), u"en-GB"_s);
    }

    void deleting_data()
    {
        QTest::addColumn<QString>("deleteId");
        QTest::addColumn<QString>("selectedBefore");
        QTest::addColumn<bool>("removes");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("built-in id") << zhId << zhId << false << zhId;
        QTest::newRow("unknown id") << u"11111111-2222-3333-4444-555555555555"_s << customId << false << customId;
        QTest::newRow("selected custom mode") << customId << customId << true << autoId;
        QTest::newRow("unselected custom mode") << customId << enUSId << true << enUSId;
    }

    void deleting()
    {
        QFETCH(QString, deleteId);
        QFETCH(QString, selectedBefore);
        QFETCH(bool, removes);
        QFETCH(QString, selectedAfter);
        const QByteArray stored = list({modeJson(customId, u"auto"_s, u"P"_s)});
        Settings::setValue(u"customModes"_s, stored);
        Settings::setValue(u"selectedModeId"_s, selectedBefore);
        ModeManager manager;
        QCOMPARE(manager.modes().size(), 6);
        QSignalSpy modesSpy(&manager, &ModeManager::modesChanged);
        QSignalSpy selectionSpy(&manager, &ModeManager::selectedModeIdChanged);
        // Marks the stored selection so a rewrite shows.
        Settings::setValue(u"selectedModeId"_s, selectedBefore.toLower());

        manager.deleteMode(QUuid::fromString(deleteId));
        QCOMPARE(manager.modes().size(), removes ? 5 : 6);
        QCOMPARE(modesSpy.count(), removes ? 1 : 0);
        QCOMPARE(Conventions::uuidString(manager.selectedModeId()), selectedAfter);
        const bool reselected = selectedAfter != selectedBefore;
        QCOMPARE(selectionSpy.count(), reselected ? 1 : 0);
        QCOMPARE(Settings::stringValue(u"selectedModeId"_s), reselected ? selectedAfter : selectedBefore.toLower());
        QCOMPARE(Settings::dataValue(u"customModes"_s), removes ? QByteArray("[]") : stored);
    }
};

MQ_TEST_MAIN(TestModeManager)
#include "tst_modemanager.moc"
