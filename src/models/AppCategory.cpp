#include "models/AppCategory.h"

#include <QStringList>

using namespace Qt::StringLiterals;

AppCategory AppCategory::classify(const std::optional<QString> &appName)
{
    static const QStringList chat{u"wechat"_s,   u"微信"_s,    u"telegram"_s, u"slack"_s,  u"imessage"_s,
                                  u"messages"_s, u"discord"_s, u"whatsapp"_s, u"signal"_s, u"line"_s,
                                  u"feishu"_s,   u"飞书"_s,    u"dingtalk"_s, u"钉钉"_s,   u"lark"_s};
    static const QStringList code{
        u"xcode"_s,     u"visual studio code"_s, u"code"_s,     u"terminal"_s, u"iterm"_s, u"ghostty"_s,
        u"wezterm"_s,   u"alacritty"_s,          u"kitty"_s,    u"neovim"_s,   u"vim"_s,   u"sublime text"_s,
        u"jetbrains"_s, u"intellij"_s,           u"webstorm"_s, u"cursor"_s,   u"zed"_s};
    static const QStringList document{u"mail"_s,    u"gmail"_s,    u"outlook"_s,  u"pages"_s,       u"word"_s,
                                      u"notes"_s,   u"notion"_s,   u"obsidian"_s, u"google docs"_s, u"bear"_s,
                                      u"ulysses"_s, u"textedit"_s, u"typora"_s};
    if (!appName)
        return AppCategory::other;
    // QString::toLower uses the Unicode default case mapping, not the user's locale.
    const QString name = appName->toLower();
    const auto containsAny = [&name](const QStringList &needles) {
        for (const QString &needle : needles)
            if (name.contains(needle))
                return true;
        return false;
    };
    if (containsAny(chat))
        return AppCategory::chat;
    if (containsAny(code))
        return AppCategory::code;
    if (containsAny(document))
        return AppCategory::document;
    return AppCategory::other;
}
