#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>

/// A stereo microphone on the desktop's sound server, the default source while this lives: a
/// two-channel null sink to play into (`feed`) and a two-channel source remapped from its
/// monitor. Gone again afterwards, with the earlier default source back in place.
class StereoMicrophone
{
public:
    static constexpr auto feed = "mq_stereo_feed";
    static constexpr auto source = "mq_stereo_mic";

    StereoMicrophone();
    ~StereoMicrophone();
    StereoMicrophone(const StereoMicrophone &) = delete;
    StereoMicrophone &operator=(const StereoMicrophone &) = delete;

    /// Set up, delivering, and the server's default source.
    bool isReady() const { return m_ready; }

    /// One record stream the server lists: its source's name and its properties.
    struct RecordStream
    {
        QString source;
        QMap<QString, QString> properties;
    };
    /// Every record stream of the server now.
    static QList<RecordStream> recordStreams();

private:
    QString m_previousSource;
    QList<QString> m_modules;
    QProcess m_keepAlive;
    bool m_ready = false;
};
