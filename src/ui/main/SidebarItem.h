#pragma once

#include <QList>
#include <QString>
#include <optional>

/// The settings window's pages, in sidebar order.
enum class SidebarItem { modes, meeting, dictionary, provider, general, logs };

/// The sidebar's groups, in order; the raw value is the header text.
enum class SidebarSection { features, settings, auxiliary };

namespace SidebarItems {
inline constexpr SidebarItem allCases[] = {SidebarItem::modes,    SidebarItem::meeting, SidebarItem::dictionary,
                                           SidebarItem::provider, SidebarItem::general, SidebarItem::logs};
QString rawValue(SidebarItem item);
std::optional<SidebarItem> fromRawValue(const QString &raw);
QString label(SidebarItem item);
/// The symbol name of the page's icon.
QString icon(SidebarItem item);
/// The freedesktop theme icon drawn for it.
QString themeIcon(SidebarItem item);
SidebarSection section(SidebarItem item);
} // namespace SidebarItems

namespace SidebarSections {
inline constexpr SidebarSection allCases[] = {SidebarSection::features, SidebarSection::settings,
                                              SidebarSection::auxiliary};
/// "Features", "Settings", "Auxiliary".
QString rawValue(SidebarSection section);
std::optional<SidebarSection> fromRawValue(const QString &raw);
/// The pages of `section`, in page order.
QList<SidebarItem> items(SidebarSection section);
} // namespace SidebarSections
