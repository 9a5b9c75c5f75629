#include "platform/desktop/ProcPseudoTerminals.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

bool ProcPseudoTerminals::holdsMaster(qint64 processIdentifier)
{
    if (processIdentifier <= 0)
        return false;
    const QDir descriptors(u"/proc/%1/fd"_s.arg(processIdentifier));
    const QStringList entries = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        if (target == u"/dev/ptmx"_s || target == u"/dev/pts/ptmx"_s)
            return true;
    }
    return false;
}
