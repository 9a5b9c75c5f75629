#include "platform/desktop/DesktopEntries.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Installed applications rarely change; a rescan a minute catches new ones cheaply.
constexpr qint64 reloadAfterSeconds = 60;

QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(u' ');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'r':
            out.append(u'\r');
            break;
        default:
            out.append(next);
            break;
        }
    }
    return out;
}

} // namespace

DesktopEntries &DesktopEntries::shared()
{
    static DesktopEntries entries;
    return entries;
}

void DesktopEntries::setSearchFolders(const QStringList &folders)
{
    m_folders = folders;
    m_loadedAt = QDateTime();
}

std::optional<DesktopEntries::Entry> DesktopEntries::parse(const QString &path, const QString &id) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QLocale locale;
    const QString full = locale.name();                // de_DE
    const QString language = full.section(u'_', 0, 0); // de
    Entry entry;
    entry.id = id;
    QString fullName, languageName;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]"_s;
            continue;
        }
        if (!inMainGroup || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescape(line.mid(eq + 1).trimmed());
        if (key == u"Name"_s)
            entry.name = value;
        else if (key == u"Name["_s + full + u']')
            fullName = value;
        else if (key == u"Name["_s + language + u']')
            languageName = value;
        else if (key == u"StartupWMClass"_s)
            entry.startupWMClass = value;
        else if (key == u"NoDisplay"_s || key == u"Hidden"_s)
            entry.noDisplay = entry.noDisplay || value == u"true"_s;
    }
    if (!fullName.isEmpty())
        entry.name = fullName;
    else if (!languageName.isEmpty())
        entry.name = languageName;
    return entry;
}

void DesktopEntries::reloadIfStale()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_loadedAt.isValid() && m_loadedAt.secsTo(now) < reloadAfterSeconds)
        return;
    m_loadedAt = now;
    m_entries.clear();
    const QStringList folders =
        m_folders ? *m_folders : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QSet<QString> seen; // the first folder (the user's own) wins for an id
    for (const QString &folder : folders) {
        QDirIterator it(folder, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id of applications/kde/foo.desktop is kde-foo.
            QString id = path.mid(folder.size() + 1);
            id.chop(8);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto entry = parse(path, id))
                m_entries.append(*entry);
        }
    }
}

std::optional<DesktopEntries::Identity> DesktopEntries::identify(const QString &instance, const QString &windowClass)
{
    if (instance.isEmpty() && windowClass.isEmpty())
        return std::nullopt;
    reloadIfStale();
    const auto pick = [this](auto matches) -> const Entry * {
        const Entry *hidden = nullptr;
        for (const Entry &entry : std::as_const(m_entries)) {
            if (!matches(entry))
                continue;
            if (!entry.noDisplay)
                return &entry;
            if (!hidden)
                hidden = &entry;
        }
        return hidden;
    };
    const auto same = [](const QString &a, const QString &b) {
        return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
    };
    const Entry *found = pick([&](const Entry &e) { return same(e.startupWMClass, windowClass); });
    if (!found)
        found = pick([&](const Entry &e) { return same(e.startupWMClass, instance); });
    if (!found)
        found = pick([&](const Entry &e) { return same(e.id, windowClass); });
    if (!found)
        found = pick([&](const Entry &e) { return same(e.id, instance); });
    if (found)
        return Identity{found->id, found->name.isEmpty() ? windowClass : found->name};
    const QString cls = windowClass.isEmpty() ? instance : windowClass;
    return Identity{cls.toLower(), cls};
}
