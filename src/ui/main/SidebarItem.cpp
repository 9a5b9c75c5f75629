#include "ui/main/SidebarItem.h"

using namespace Qt::StringLiterals;

namespace SidebarItems {

QString rawValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::modes:
        return u"modes"_s;
    case SidebarItem::meeting:
        return u"meeting"_s;
    case SidebarItem::dictionary:
        return u"dictionary"_s;
    case SidebarItem::provider:
        return u"provider"_s;
    case SidebarItem::general:
        return u"general"_s;
    case SidebarItem::logs:
        return u"logs"_s;
    }
    return {};
}

std::optional<SidebarItem> fromRawValue(const QString &raw)
{
    for (const SidebarItem item : allCases) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

QString label(SidebarItem item)
{
    switch (item) {
    case SidebarItem::modes:
        return u"Modes"_s;
    case SidebarItem::meeting:
        return u"Meeting"_s;
    case SidebarItem::dictionary:
        return u"Dictionary"_s;
    case SidebarItem::provider:
        return u"Provider"_s;
    case SidebarItem::general:
        return u"General"_s;
    case SidebarItem::logs:
        return u"Logs"_s;
    }
    return {};
}

QString icon(SidebarItem item)
{
    switch (item) {
    case SidebarItem::modes:
        return u"antenna.radiowaves.left.and.right"_s;
    case SidebarItem::meeting:
        return u"mic.fill"_s;
    case SidebarItem::dictionary:
        return u"character.book.closed"_s;
    case SidebarItem::provider:
        return u"cpu"_s;
    case SidebarItem::general:
        return u"gearshape"_s;
    case SidebarItem::logs:
        return u"doc.text"_s;
    }
    return {};
}

QString themeIcon(SidebarItem item)
{
    switch (item) {
    case SidebarItem::modes:
        return u"network-wireless"_s;
    case SidebarItem::meeting:
        return u"audio-input-microphone"_s;
    case SidebarItem::dictionary:
        return u"accessories-dictionary"_s;
    case SidebarItem::provider:
        return u"computer"_s;
    case SidebarItem::general:
        return u"preferences-system"_s;
    case SidebarItem::logs:
        return u"text-x-generic"_s;
    }
    return {};
}

SidebarSection section(SidebarItem item)
{
    switch (item) {
    case SidebarItem::modes:
    case SidebarItem::meeting:
    case SidebarItem::dictionary:
        return SidebarSection::features;
    case SidebarItem::provider:
    case SidebarItem::general:
        return SidebarSection::settings;
    case SidebarItem::logs:
        return SidebarSection::auxiliary;
    }
    return SidebarSection::auxiliary;
}

} // namespace SidebarItems

namespace SidebarSections {

QString rawValue(SidebarSection section)
{
    switch (section) {
    case SidebarSection::features:
        return u"Features"_s;
    case SidebarSection::settings:
        return u"Settings"_s;
    case SidebarSection::auxiliary:
        return u"Auxiliary"_s;
    }
    return {};
}

std::optional<SidebarSection> fromRawValue(const QString &raw)
{
    for (const SidebarSection section : allCases) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

QList<SidebarItem> items(SidebarSection section)
{
    QList<SidebarItem> result;
    for (const SidebarItem item : SidebarItems::allCases) {
        if (SidebarItems::section(item) == section)
            result.append(item);
    }
    return result;
}

} // namespace SidebarSections
