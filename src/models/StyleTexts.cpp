#include "models/StyleTexts.h"

using namespace Qt::StringLiterals;

namespace StyleTexts {

QString chinese()
{
    return u"## 语言风格\n- 将口语句式改写为标准书面语（书面语）\n- 使用中文标点（，。、；：！？）\n- 修正标点和段落结构\n- 保留原意；可重组句子提升书面表达质量"_s;
}

QString chineseEnglishMix()
{
    return u"## 语言风格\n- 中文部分：将口语句式改写为标准书面语（书面语）\n- 英文单词、术语、品牌名、技术词汇保持原样，不要翻译成中文\n- 标点：中文句子用中文标点，英文短语内用英文标点\n- 保留原意；可重组句子提升书面表达质量"_s;
}

QString americanEnglish()
{
    return u"## Language Style\n- Rewrite colloquial sentence patterns into formal written English\n- Use American English spelling and conventions (color, organize, center etc.)\n- Fix punctuation, capitalization, and paragraph structure\n- Preserve the original meaning; you may restructure sentences to improve written quality"_s;
}

QString britishEnglish()
{
    return u"## Language Style\n- Rewrite colloquial sentence patterns into formal written English\n- Use British English spelling and conventions (colour, organise, centre etc.)\n- Fix punctuation, capitalisation, and paragraph structure\n- Preserve the original meaning; you may restructure sentences to improve written quality"_s;
}

} // namespace StyleTexts
