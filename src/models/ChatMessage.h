#pragma once

#include <QString>

/// One message of a chat request: role "system" (instructions) or "user" (the text).
struct ChatMessage
{
    QString role;
    QString content;

    bool operator==(const ChatMessage &) const = default;
};
