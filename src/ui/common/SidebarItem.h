#pragma once

#include "foundation/EnumTable.h"

#include <QList>
#include <QString>
#include <optional>

/// The settings window's pages, in sidebar order.
enum class SidebarItem { modes, meeting, dictionary, provider, general, logs };

/// The sidebar's groups, in order; the raw value is the header text.
enum class SidebarSection { features, settings, auxiliary };

namespace SidebarItems {

struct Row
{
    SidebarItem value;
    QStringView rawValue;
    QStringView label;
    QStringView icon;
    SidebarSection section;
};

inline constexpr auto table = makeEnumTable<Row>({
    {SidebarItem::modes, u"modes", u"Modes", u"antenna.radiowaves.left.and.right", SidebarSection::features},
    {SidebarItem::meeting, u"meeting", u"Meeting", u"mic.fill", SidebarSection::features},
    {SidebarItem::dictionary, u"dictionary", u"Dictionary", u"character.book.closed", SidebarSection::features},
    {SidebarItem::provider, u"provider", u"Provider", u"cpu", SidebarSection::settings},
    {SidebarItem::general, u"general", u"General", u"gearshape", SidebarSection::settings},
    {SidebarItem::logs, u"logs", u"Logs", u"doc.text", SidebarSection::auxiliary},
});

inline constexpr auto allCases = table.values();
QString rawValue(SidebarItem item);
std::optional<SidebarItem> fromRawValue(const QString &raw);
QString label(SidebarItem item);
/// The symbol name of the page's icon.
QString icon(SidebarItem item);
SidebarSection section(SidebarItem item);
} // namespace SidebarItems

namespace SidebarSections {

struct Row
{
    SidebarSection value;
    /// The header text.
    QStringView rawValue;
};

inline constexpr auto table = makeEnumTable<Row>({
    {SidebarSection::features, u"Features"},
    {SidebarSection::settings, u"Settings"},
    {SidebarSection::auxiliary, u"Auxiliary"},
});

inline constexpr auto allCases = table.values();
/// "Features", "Settings", "Auxiliary".
QString rawValue(SidebarSection section);
std::optional<SidebarSection> fromRawValue(const QString &raw);
/// The pages of `section`, in page order.
QList<SidebarItem> items(SidebarSection section);
} // namespace SidebarSections
