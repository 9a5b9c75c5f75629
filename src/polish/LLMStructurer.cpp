#include "polish/LLMStructurer.h"

#include "models/AppCategory.h"
#include "models/StyleTexts.h"
#include "polish/ProviderFactory.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString openingLine = u"You are a text polishing assistant."_s;
const QString closingLine = u"Return ONLY the polished text with no explanations or commentary."_s;
const QString contextHeader = u"\n---\n## Current Context\n"_s;
const QString editContextTail =
    u"\n\nAdapt your output's tone, format and terminology to match the application and existing text."_s;
const QString quoteFence = u"\"\"\""_s;

const QStringList englishCorrectionRules{
    u"## Speech Correction (mandatory)"_s,
    u"The transcribed text may contain speaker self-corrections and false starts. You must:"_s,
    u"- Detect self-corrections and keep ONLY the corrected version, removing the original mistake"_s,
    u"  e.g. \"Send it to John, no wait, to Mike\" → \"Send it to Mike\""_s,
    u"  e.g. \"The meeting is at 2, sorry, 3 PM\" → \"The meeting is at 3 PM\""_s,
    u"  e.g. \"I think we should, actually no, let's not do that\" → \"Let's not do that\""_s,
    u"- Remove all filler words (um, uh, like, you know, sort of, right, basically, I mean, well etc.)"_s,
    u"- Collapse meaningless repetitions (\"yeah yeah yeah\" → remove, \"so so\" → remove)"_s,
    u"- Complete fragmentary sentences to make them whole"_s,
    u"- Normalize spoken numbers to written form (\"two hundred bucks\" → \"$200\")"_s,
};

const QStringList chineseCorrectionRules{
    u"## 口语纠错（必须执行）"_s,
    u"语音转录文本中可能包含说话人的自我纠正和口误，你必须："_s,
    u"- 识别自我纠正，保留纠正后的内容，删除被纠正的部分"_s,
    u"  例：\"我今天10点有空，哦不，是明天10点\" → \"我明天10点有空\""_s,
    u"  例：\"发给张三，不对，发给李四\" → \"发给李四\""_s,
    u"  例：\"这个价格是两百，啊三百块\" → \"这个价格是三百块\""_s,
    u"- 去除所有填充词（嗯、啊、那个、就是、然后、对、这个、所以说、反正等）"_s,
    u"- 合并无意义的重复（\"对对对\" → 删除，\"这个这个\" → 删除，\"就是就是\" → 删除）"_s,
    u"- 补全口语中省略的成分，使句意完整"_s,
    u"- 数字口语转书面格式（\"两百块\" → \"200元\"，\"一千五\" → \"1500\"）"_s,
};

QString polishingLevel(AppCategory category)
{
    switch (category) {
    case AppCategory::chat:
        return u"Polishing level: LIGHT — keep conversational tone.\nOnly apply speech corrections and remove fillers. Do NOT rewrite into formal written style.\nMatch the casual style of the surrounding text when available."_s;
    case AppCategory::code:
        return u"Polishing level: MINIMAL — preserve technical content exactly.\nOnly apply speech corrections. Keep all technical terms, code snippets, and formatting as-is."_s;
    case AppCategory::document:
        return u"Polishing level: FULL — apply all speech corrections and rewrite into polished written style.\nFor email, be professional. Match the style of the surrounding text when available."_s;
    case AppCategory::other:
        break;
    }
    return u"Polishing level: FULL — apply all speech corrections and rewrite into polished written style.\nAdapt tone and terminology to match the application and existing text."_s;
}

} // namespace

QString LLMStructurer::detectLanguageFromText(const QString &text)
{
    for (const char32_t scalar : text.toUcs4())
        if (scalar >= 0x4E00 && scalar <= 0x9FFF)
            return u"zh"_s;
    return u"en-US"_s;
}

QString LLMStructurer::baseRules(const QString &language)
{
    return (language == u"zh"_s ? chineseCorrectionRules : englishCorrectionRules).join(u'\n');
}

QString LLMStructurer::languageRules(const QString &language)
{
    if (language == u"zh"_s)
        return StyleTexts::chinese();
    if (language == u"en-GB"_s)
        return StyleTexts::britishEnglish();
    return StyleTexts::americanEnglish();
}

QString LLMStructurer::contextLines(const AppContext &context)
{
    QStringList lines;
    if (context.appName)
        lines << u"- Application: "_s + *context.appName;
    if (context.surroundingText)
        lines << u"- Surrounding text in the input field:"_s << quoteFence << *context.surroundingText << quoteFence;
    if (context.selectedText)
        lines << u"- Selected text:"_s << quoteFence << *context.selectedText << quoteFence;
    return lines.join(u'\n');
}

QString LLMStructurer::contextRules(const AppContext &context)
{
    return contextHeader + contextLines(context) + u"\n\n"_s + polishingLevel(AppCategory::classify(context.appName));
}

QString LLMStructurer::editContextBlock(const AppContext &context)
{
    return contextHeader + contextLines(context) + editContextTail;
}

QString LLMStructurer::editUserMessage(const QString &text, const QString &instruction, const QString &language)
{
    if (language == u"zh"_s)
        return u"原始文本：\n"_s + text + u"\n\n编辑指令：\n"_s + instruction;
    return u"Original text:\n"_s + text + u"\n\nInstruction:\n"_s + instruction;
}

QString LLMStructurer::buildSystemPrompt(const QString &language, const std::optional<QString> &modePrompt,
                                         const std::optional<AppContext> &appContext,
                                         const std::optional<QString> &dictionaryRules,
                                         const std::optional<QString> &styleExamples)
{
    QStringList parts{openingLine, baseRules(language)};
    parts << (modePrompt ? *modePrompt : languageRules(language));
    if (dictionaryRules)
        parts << *dictionaryRules;
    if (styleExamples)
        parts << *styleExamples;
    if (appContext && appContext->hasContext())
        parts << contextRules(*appContext);
    parts << closingLine;
    return parts.join(u"\n\n"_s);
}

QList<ChatMessage> LLMStructurer::structureMessages(const PolishRequest &request)
{
    const QString prompt = buildSystemPrompt(detectLanguageFromText(request.text), request.systemPrompt,
                                             request.appContext, request.dictionaryRules, request.styleExamples);
    return {ChatMessage{u"system"_s, prompt}, ChatMessage{u"user"_s, request.text}};
}

QList<ChatMessage> LLMStructurer::editMessages(const EditRequest &request)
{
    QString prompt = request.systemPrompt;
    if (request.dictionaryRules)
        prompt += u"\n\n"_s + *request.dictionaryRules;
    if (request.appContext && request.appContext->hasContext())
        prompt += editContextBlock(*request.appContext);
    return {ChatMessage{u"system"_s, prompt},
            ChatMessage{u"user"_s, editUserMessage(request.text, request.instruction, request.language)}};
}

QCoro::Task<QString> LLMStructurer::send(QList<ChatMessage> messages, QString model, std::optional<QString> apiKey)
{
    const std::unique_ptr<LLMProvider> provider = ProviderFactory::current();
    const QString reply = co_await provider->complete(std::move(messages), std::move(model), std::move(apiKey));
    // The service already trimmed the reply; an empty one would erase the user's words.
    if (reply.isEmpty())
        throw LLMError::emptyResponse();
    co_return reply;
}

QCoro::Task<QString> LLMStructurer::structure(PolishRequest request)
{
    co_return co_await send(structureMessages(request), std::move(request.model), std::move(request.apiKey));
}

QCoro::Task<QString> LLMStructurer::edit(EditRequest request)
{
    co_return co_await send(editMessages(request), std::move(request.model), std::move(request.apiKey));
}
