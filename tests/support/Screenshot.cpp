#include "Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace Screenshot {

QString directory()
{
    QString dir = qEnvironmentVariable("MQ_SHOTS_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(MQ_DEFAULT_SHOTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString save(QWidget *widget, const QString &name)
{
    const QString path = directory() + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path) ? path : QString();
}

} // namespace Screenshot
