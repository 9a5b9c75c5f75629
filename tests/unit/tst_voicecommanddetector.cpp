#include "TestMain.h"

#include "dictation/VoiceCommandDetector.h"

using namespace Qt::StringLiterals;
using Kind = VoiceCommand::Kind;

namespace {
CommandDetectionResult command(Kind kind)
{
    return CommandDetectionResult::command(kind);
}
CommandDetectionResult correction(const QString &text)
{
    return CommandDetectionResult::command(VoiceCommand::selfCorrection(text));
}
} // namespace

Q_DECLARE_METATYPE(CommandDetectionResult)

namespace QTest {
template <> char *toString(const CommandDetectionResult &result)
{
    static const char *kinds[] = {"text", "command", "inlineCorrection"};
    QString text = QString::fromLatin1(kinds[int(result.kind())]);
    if (result.kind() == CommandDetectionResult::Kind::command)
        text += u" #"_s + QString::number(int(result.command().kind())) + u" "_s + result.command().correctedText();
    else
        text += u" \""_s + result.text() + u"\""_s;
    return qstrdup(text.toUtf8().constData());
}
} // namespace QTest

class TestVoiceCommandDetector : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detect_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<CommandDetectionResult>("expected");

        // Undo: whole-string match after trimming white space only.
        QTest::newRow("undo with blanks") << u"  Undo \n"_s << command(Kind::undo);
        QTest::newRow("undo with full stop") << u"Undo."_s << CommandDetectionResult::text(u"Undo."_s);
        QTest::newRow("undo it") << u"undo it"_s << CommandDetectionResult::text(u"undo it"_s);
        QTest::newRow("scratch that") << u"Scratch that"_s << command(Kind::undo);
        QTest::newRow("chinese undo, ideographic spaces") << u"\u3000撤销\u3000"_s << command(Kind::undo);

        // Correction prefixes: tested lower-cased, cut from the original.
        QTest::newRow("actually, case kept") << u"Actually five o'clock"_s << correction(u"five o'clock"_s);
        QTest::newRow("actually alone") << u"actually"_s << CommandDetectionResult::text(u"actually"_s);
        QTest::newRow("actually no is a prefix first")
            << u"Actually no, it's Tuesday"_s << correction(u"no, it's Tuesday"_s);
        QTest::newRow("I MEAN") << u"I MEAN Tuesday"_s << correction(u"Tuesday"_s);
        QTest::newRow("no i meant") << u"No I meant Friday "_s << correction(u"Friday"_s);
        QTest::newRow("chinese prefix") << u"其实是明天"_s << correction(u"明天"_s);
        QTest::newRow("chinese prefix, empty rest") << u"改成 "_s << CommandDetectionResult::text(u"改成 "_s);

        // Inline corrections: what follows the marker replaces everything.
        QTest::newRow("no wait") << u"meet at 3 no wait 4"_s << CommandDetectionResult::inlineCorrection(u"4"_s);
        QTest::newRow("chinese commas trimmed")
            << u"明天下午三点，不对，四点"_s << CommandDetectionResult::inlineCorrection(u"四点"_s);
        QTest::newRow("chinese marker inside a word")
            << u"这不是问题"_s << CommandDetectionResult::inlineCorrection(u"问题"_s);
        QTest::newRow("sorry, comma trimmed")
            << u"Call Anna, sorry, Berta"_s << CommandDetectionResult::inlineCorrection(u"Berta"_s);
        QTest::newRow("marker at the end") << u"meet at 3 wait"_s << CommandDetectionResult::text(u"meet at 3 wait"_s);
        QTest::newRow("lower-casing that grows the text")
            << u"İstanbul no wait Ankara"_s << CommandDetectionResult::inlineCorrection(u"Ankara"_s);
        // English markers stand as whole words only.
        QTest::newRow("wait inside awaiting")
            << u"I'm awaiting your reply"_s << CommandDetectionResult::text(u"I'm awaiting your reply"_s);
        QTest::newRow("wait inside waiting, sorry inside sorryish")
            << u"Waiting room, sorryish"_s << CommandDetectionResult::text(u"Waiting room, sorryish"_s);
        QTest::newRow("second occurrence is a word")
            << u"awaiting news, wait, tomorrow"_s << CommandDetectionResult::inlineCorrection(u"tomorrow"_s);

        // Layout and punctuation commands.
        QTest::newRow("New Line") << u"New Line"_s << command(Kind::newLine);
        QTest::newRow("newline") << u"newline"_s << command(Kind::newLine);
        QTest::newRow("换行 with full stop") << u"换行。"_s << CommandDetectionResult::text(u"换行。"_s);
        QTest::newRow("new paragraph") << u"New paragraph"_s << command(Kind::newParagraph);
        QTest::newRow("下一段") << u"下一段"_s << command(Kind::newParagraph);
        QTest::newRow("full stop") << u"Full stop"_s << command(Kind::period);
        QTest::newRow("句点") << u"句点"_s << command(Kind::period);
        QTest::newRow("Comma") << u"Comma"_s << command(Kind::comma);
        QTest::newRow("逗号") << u"逗号"_s << command(Kind::comma);
        QTest::newRow("question mark") << u"question mark"_s << command(Kind::questionMark);
        QTest::newRow("exclamation point") << u"Exclamation point"_s << command(Kind::exclamationMark);
        QTest::newRow("叹号") << u"叹号"_s << command(Kind::exclamationMark);
        QTest::newRow("colon") << u"colon"_s << command(Kind::colon);
        QTest::newRow("分号") << u"分号"_s << command(Kind::semicolon);

        // Ordinary text comes back exactly as it came in.
        QTest::newRow("text untrimmed") << u"  hello world \n"_s << CommandDetectionResult::text(u"  hello world \n"_s);
        QTest::newRow("empty") << QString() << CommandDetectionResult::text(QString());
    }

    void detect()
    {
        QFETCH(QString, input);
        QFETCH(CommandDetectionResult, expected);
        const CommandDetectionResult result = VoiceCommandDetector::detect(input);
        QCOMPARE(result, expected);
        if (expected.kind() != CommandDetectionResult::Kind::command)
            QCOMPARE(result.text(), expected.text()); // exact, not only equal by kind
    }

    void commandEquality()
    {
        QVERIFY(VoiceCommand::selfCorrection(u"a"_s) == VoiceCommand::selfCorrection(u"a"_s));
        QVERIFY(!(VoiceCommand::selfCorrection(u"a"_s) == VoiceCommand::selfCorrection(u"b"_s)));
        QVERIFY(!(VoiceCommand(Kind::comma) == VoiceCommand(Kind::period)));
    }

    void insertionText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new line") << int(Kind::newLine) << u"zh"_s << u"\n"_s;
        QTest::newRow("new paragraph") << int(Kind::newParagraph) << u"en"_s << u"\n\n"_s;
        QTest::newRow("period zh") << int(Kind::period) << u"zh"_s << u"。"_s;
        QTest::newRow("period en") << int(Kind::period) << u"en"_s << u"."_s;
        QTest::newRow("comma zh-CN is not zh") << int(Kind::comma) << u"zh-CN"_s << u","_s;
        QTest::newRow("question zh") << int(Kind::questionMark) << u"zh"_s << u"？"_s;
        QTest::newRow("exclamation") << int(Kind::exclamationMark) << QString() << u"!"_s;
        QTest::newRow("colon zh") << int(Kind::colon) << u"zh"_s << u"："_s;
        QTest::newRow("semicolon zh") << int(Kind::semicolon) << u"zh"_s << u"；"_s;
    }

    void insertionText()
    {
        QFETCH(int, kind);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(VoiceCommand(Kind(kind)).insertionText(language), std::optional<QString>(expected));
    }

    void actionsInsertNothing()
    {
        QCOMPARE(VoiceCommand(Kind::undo).insertionText(u"en"_s), std::nullopt);
        QCOMPARE(VoiceCommand::selfCorrection(u"x"_s).insertionText(u"en"_s), std::nullopt);
    }
};

MQ_TEST_MAIN(TestVoiceCommandDetector)
#include "tst_voicecommanddetector.moc"
