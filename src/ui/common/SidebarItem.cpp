#include "ui/common/SidebarItem.h"

namespace SidebarItems {

QString rawValue(SidebarItem item)
{
    return table.row(item).rawValue.toString();
}

std::optional<SidebarItem> fromRawValue(const QString &raw)
{
    return table.fromRawValue(raw);
}

QString label(SidebarItem item)
{
    return table.row(item).label.toString();
}

QString icon(SidebarItem item)
{
    return table.row(item).icon.toString();
}

SidebarSection section(SidebarItem item)
{
    return table.row(item).section;
}

} // namespace SidebarItems

namespace SidebarSections {

QString rawValue(SidebarSection section)
{
    return table.row(section).rawValue.toString();
}

std::optional<SidebarSection> fromRawValue(const QString &raw)
{
    return table.fromRawValue(raw);
}

QList<SidebarItem> items(SidebarSection section)
{
    QList<SidebarItem> result;
    for (const SidebarItems::Row &row : SidebarItems::table.rows()) {
        if (row.section == section)
            result.append(row.value);
    }
    return result;
}

} // namespace SidebarSections
