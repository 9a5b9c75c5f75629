#include "TestMain.h"

#include "foundation/Graphemes.h"
#include "models/AppCategory.h"
#include "models/AppContext.h"

using namespace Qt::StringLiterals;

class TestAppContext : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void classify_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<int>("expected");
        QTest::newRow("Messages") << std::optional<QString>(u"Messages"_s) << int(AppCategory::chat);
        QTest::newRow("Notes") << std::optional<QString>(u"Notes"_s) << int(AppCategory::document);
        QTest::newRow("Xcode") << std::optional<QString>(u"Xcode"_s) << int(AppCategory::code);
        QTest::newRow("Outline holds line") << std::optional<QString>(u"Outline"_s) << int(AppCategory::chat);
        QTest::newRow("Google Chrome") << std::optional<QString>(u"Google Chrome"_s) << int(AppCategory::other);
        QTest::newRow("no name") << std::optional<QString>() << int(AppCategory::other);
        QTest::newRow("empty name") << std::optional<QString>(QString()) << int(AppCategory::other);
        QTest::newRow("chinese chat") << std::optional<QString>(u"微信"_s) << int(AppCategory::chat);
        QTest::newRow("chat before code") << std::optional<QString>(u"Slack Code"_s) << int(AppCategory::chat);
        QTest::newRow("code before document")
            << std::optional<QString>(u"Visual Studio Code - Notes"_s) << int(AppCategory::code);
        QTest::newRow("upper case") << std::optional<QString>(u"XTERM TERMINAL"_s) << int(AppCategory::code);
        QTest::newRow("Linux terminal name") << std::optional<QString>(u"Konsole"_s) << int(AppCategory::other);
        QTest::newRow("Obsidian") << std::optional<QString>(u"Obsidian"_s) << int(AppCategory::document);
    }

    void classify()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(int, expected);
        QCOMPARE(int(AppCategory::classify(name)), expected);
    }

    void hasContext()
    {
        QVERIFY(!AppContext{}.hasContext());
        QVERIFY((AppContext{u"Mail"_s, std::nullopt, std::nullopt}.hasContext()));
        QVERIFY((AppContext{std::nullopt, QString(), std::nullopt}.hasContext()));
        QVERIFY((AppContext{std::nullopt, std::nullopt, u"x"_s}.hasContext()));
    }

    // Lengths that drive keys and limits are user-perceived characters.
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("lastTwo");
        QTest::newRow("ascii") << u"abc"_s << 3 << u"bc"_s;
        QTest::newRow("emoji with skin tone") << u"a👍🏽b"_s << 3 << u"👍🏽b"_s;
        QTest::newRow("family ZWJ sequence") << u"x👨‍👩‍👧‍👦"_s << 2 << u"x👨‍👩‍👧‍👦"_s;
        QTest::newRow("flag") << u"🇩🇪🇫🇷"_s << 2 << u"🇩🇪🇫🇷"_s;
        QTest::newRow("combining marks") << u"e\u0301e\u0301e\u0301"_s << 3 << u"e\u0301e\u0301"_s;
        QTest::newRow("CJK") << u"中文字"_s << 3 << u"文字"_s;
        QTest::newRow("CJK beyond the BMP") << u"𠀀𠀁𠀂"_s << 3 << u"𠀁𠀂"_s;
        QTest::newRow("CRLF is one") << u"a\r\n"_s << 2 << u"a\r\n"_s;
        QTest::newRow("empty") << QString() << 0 << QString();
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, lastTwo);
        QCOMPARE(Graphemes::count(text), count);
        QCOMPARE(Graphemes::right(text, 2), lastTwo);
        QCOMPARE(Graphemes::left(text, count - 2 < 0 ? 0 : count - 2) + Graphemes::right(text, 2), text);
    }
};

MQ_TEST_MAIN(TestAppContext)
#include "tst_appcontext.moc"
