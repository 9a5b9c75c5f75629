#include "StereoMicrophone.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

/// pactl's output, or nothing when it fails.
std::optional<QByteArray> pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(u"pactl"_s, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed();
}

QString defaultSource()
{
    return QString::fromUtf8(pactl({u"get-default-source"_s}).value_or(QByteArray()));
}

/// Sets the default source and waits until the server names it (PipeWire's session manager
/// takes it over a moment later).
bool makeDefault(const QString &name)
{
    return pactl({u"set-default-source"_s, name}) && QTest::qWaitFor([&] { return defaultSource() == name; }, 10000);
}

/// A few bytes come from the source.
bool delivers(const QString &name)
{
    QProcess reader;
    reader.start(u"parec"_s, {u"--device="_s + name, u"--latency-msec=10"_s, u"--raw"_s});
    QDeadlineTimer deadline(10000);
    while (reader.bytesAvailable() < 64 && !deadline.hasExpired() && reader.state() != QProcess::NotRunning)
        reader.waitForReadyRead(100);
    const bool flowing = reader.bytesAvailable() >= 64;
    reader.kill();
    reader.waitForFinished(5000);
    return flowing;
}

} // namespace

StereoMicrophone::StereoMicrophone()
{
    m_previousSource = defaultSource();
    const QString stereo = u"rate=16000 channels=2 channel_map=front-left,front-right"_s;
    const QList<QStringList> modules{
        {u"module-null-sink"_s, u"sink_name=%1"_s.arg(QString::fromLatin1(feed)),
         u"sink_properties=device.description=Stereo_Feed"_s},
        {u"module-remap-source"_s, u"source_name=%1"_s.arg(QString::fromLatin1(source)),
         u"master=%1.monitor"_s.arg(QString::fromLatin1(feed)),
         u"source_properties=device.description=Stereo_Microphone"_s},
    };
    for (const QStringList &module : modules) {
        const auto index = pactl(QStringList{u"load-module"_s} + module + stereo.split(u' '));
        if (!index)
            return;
        m_modules.prepend(QString::fromUtf8(*index));
    }
    // As on the desktop's own feed: a low-latency reader keeps the idle null sink from
    // delivering in bursts of seconds.
    m_keepAlive.start(u"parec"_s, {u"--device="_s + QString::fromLatin1(feed) + u".monitor"_s, u"--latency-msec=20"_s,
                                   u"--raw"_s, u"/dev/null"_s});
    m_ready = m_keepAlive.waitForStarted(5000) && delivers(QString::fromLatin1(source)) &&
              makeDefault(QString::fromLatin1(source));
}

StereoMicrophone::~StereoMicrophone()
{
    if (!m_previousSource.isEmpty())
        makeDefault(m_previousSource);
    m_keepAlive.kill();
    m_keepAlive.waitForFinished(5000);
    for (const QString &module : std::as_const(m_modules))
        pactl({u"unload-module"_s, module});
}

QList<StereoMicrophone::RecordStream> StereoMicrophone::recordStreams()
{
    QMap<qint64, QString> sourceNames;
    const QJsonArray sources =
        QJsonDocument::fromJson(pactl({u"-f"_s, u"json"_s, u"list"_s, u"short"_s, u"sources"_s}).value_or(QByteArray()))
            .array();
    for (const QJsonValue &source : sources)
        sourceNames.insert(source[u"index"_s].toInteger(), source[u"name"_s].toString());

    QList<RecordStream> streams;
    const QJsonArray outputs =
        QJsonDocument::fromJson(pactl({u"-f"_s, u"json"_s, u"list"_s, u"source-outputs"_s}).value_or(QByteArray()))
            .array();
    for (const QJsonValue &output : outputs) {
        RecordStream stream;
        stream.source = sourceNames.value(output[u"source"_s].toInteger());
        const QJsonObject properties = output[u"properties"_s].toObject();
        for (auto property = properties.begin(); property != properties.end(); ++property)
            stream.properties.insert(property.key(), property.value().toString());
        streams.append(stream);
    }
    return streams;
}
