// An hour-long batch meeting through the fake capture, as fast as it goes: the meeting session
// with its real recorder, segment files, uploads and transcript file, the speaker-labelled
// transcription and the chat service answered by a loopback server on a thread of its own.
//   bench_longmeeting [minutes=60] >/dev/null   (the figures go to standard error, the app's log to standard output)
// Prints the resident memory every ten recorded minutes and its peak, the CPU time per recorded
// minute (the whole process but the loopback server's thread, and by thread), and the time from
// End Meeting to the completed meeting, and the bytes read and written per recorded minute.
#include "AwaitTask.h"
#include "MockHttpServer.h"
#include "ProcessSample.h"
#include "TempHome.h"

#include "foundation/Settings.h"
#include "meeting/MeetingSessionManager.h"
#include "platform/Backends.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakeMonotonicClock.h"
#include "services/KeychainService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Capture = FakeMeetingAudioCapture::Controls;

namespace {

const QByteArray minutesJson = R"({"title":"Long meeting","keyPoints":["It was long"],"decisions":[],)"
                               R"("actionItems":[]})";

/// Four utterances a segment, as a diarized reply.
MockResponse diarizedReply()
{
    QJsonArray segments;
    for (int i = 0; i < 4; ++i)
        segments.append(QJsonObject{{u"speaker"_s, i % 2 ? u"A"_s : u"B"_s},
                                    {u"text"_s, u"Something was said in this part of the meeting."_s},
                                    {u"start"_s, 10.0 * i},
                                    {u"end"_s, 10.0 * i + 8}});
    return MockResponse::json(
        200, QJsonDocument(QJsonObject{{u"text"_s, u"Something was said."_s}, {u"segments"_s, segments}}).toJson());
}

MockResponse minutesReply()
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, QString::fromUtf8(minutesJson)}};
    return MockResponse::json(
        200, QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}}).toJson());
}

double megabytes(long kilobytes)
{
    return double(kilobytes) / 1024;
}

/// Bytes this process read and wrote through system calls so far (files and sockets alike).
std::pair<double, double> ioMegabytes()
{
    QFile file(u"/proc/self/io"_s);
    double read = 0;
    double written = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("rchar: "))
                read = line.mid(7).toDouble() / (1024 * 1024);
            else if (line.startsWith("wchar: "))
                written = line.mid(7).toDouble() / (1024 * 1024);
        }
    }
    return {read, written};
}

} // namespace

int main(int argc, char **argv)
{
    TempHome home;
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    Settings::initialize();

    // The loopback service on its own thread, so that its work is told apart from the app's.
    QThread serverThread;
    serverThread.setObjectName(u"mock server"_s);
    serverThread.start();
    QObject serverHome;
    serverHome.moveToThread(&serverThread);
    MockHttpServer *server = nullptr;
    std::atomic<int> uploads = 0;
    QMetaObject::invokeMethod(
        &serverHome,
        [&] {
            server = new MockHttpServer;
            server->setHandler([&](const MockRequest &request) {
                server->clearRequests(); // a request holds its whole body
                if (request.path.startsWith("/v1/audio/transcriptions")) {
                    ++uploads;
                    return diarizedReply();
                }
                return minutesReply();
            });
        },
        Qt::BlockingQueuedConnection);

    Settings::setValue(u"openaiBaseURL"_s, server->url().toString());
    Settings::setValue(u"llmProvider"_s, u"openai"_s);
    KeychainService::saveOpenAIKey(u"sk-bench"_s);
    KeychainService::saveAPIKey(u"sk-bench"_s);

    const auto capture = std::make_shared<Capture>();
    const auto clock = std::make_shared<FakeMonotonicClock>();
    Backends::install({.clock = clock});
    MeetingSessionManager manager(
        std::make_unique<StreamingAudioRecorder>(std::make_unique<FakeMeetingAudioCapture>(capture)));
    manager.setTranscriptionMode(TranscriptionMode::batch);
    awaitTask(manager.startMeeting());
    if (manager.state() != MeetingState::recording) {
        std::fprintf(stderr, "bench_longmeeting: the meeting did not start: %s\n",
                     qPrintable(manager.errorMessage().value_or(QString())));
        return 1;
    }

    // Speech-like: 8 s of tone and 1 s of silence, over and over, so segments end at pauses.
    const std::vector<float> tone = Capture::tone(1, 0.3f);
    const std::vector<float> silence = Capture::silence(1);
    const qint64 pid = QCoreApplication::applicationPid();
    const ProcessSample before = ProcessSample::read(pid);
    const auto [readBefore, writtenBefore] = ioMegabytes();
    QElapsedTimer wall;
    wall.start();
    std::fprintf(stderr, "minute  resident MB  uploads\n");
    for (int second = 0; second < minutes * 60; ++second) {
        capture->play(second % 9 == 8 ? silence : tone);
        clock->advance(1s);
        QCoreApplication::processEvents();
        if ((second + 1) % 600 == 0)
            std::fprintf(stderr, "%6d  %11.1f  %7d\n", (second + 1) / 60, megabytes(ProcessSample::read(pid).rssKb),
                         uploads.load());
    }
    const double feedSeconds = double(wall.nsecsElapsed()) / 1e9;

    QElapsedTimer ending;
    ending.start();
    awaitTask(manager.endMeeting(), 600000);
    const double endSeconds = double(ending.nsecsElapsed()) / 1e9;
    const ProcessSample after = ProcessSample::read(pid);
    const auto [readAfter, writtenAfter] = ioMegabytes();

    // Per thread, from the start of the feed on; threads that ended count in the whole only.
    QHash<qint64, double> startedWith;
    for (const ProcessSample::Thread &thread : before.threads)
        startedWith.insert(thread.tid, thread.cpuMs);
    double serverMs = 0;
    QStringList threads;
    double listedMs = 0;
    for (const ProcessSample::Thread &thread : after.threads) {
        const double used = thread.cpuMs - startedWith.value(thread.tid, 0);
        if (thread.name == u"mock server"_s) {
            serverMs = used;
            continue;
        }
        if (used < 1)
            continue;
        listedMs += used;
        threads << u"%1 %2 ms"_s.arg(thread.label()).arg(used / minutes, 0, 'f', 1);
    }
    const double appMs = after.cpuMs - before.cpuMs - serverMs;
    threads << u"ended threads %1 ms"_s.arg((appMs - listedMs) / minutes, 0, 'f', 1);
    std::fprintf(stderr, "%d recorded minutes fed in %.1f s; %d uploads, %lld transcript entries, state %s\n", minutes,
                 feedSeconds, uploads.load(), qlonglong(manager.segments().size()),
                 manager.state() == MeetingState::completed ? "completed" : "not completed");
    std::fprintf(stderr, "peak resident memory %.1f MB (at the start %.1f MB)\n", megabytes(after.peakRssKb),
                 megabytes(before.rssKb));
    std::fprintf(stderr, "CPU per recorded minute %.1f ms (%s); the loopback server's thread %.1f ms\n",
                 appMs / minutes, qPrintable(threads.join(u", "_s)), serverMs / minutes);
    std::fprintf(stderr, "End Meeting -> completed: %.0f ms\n", endSeconds * 1000);
    std::fprintf(stderr,
                 "read %.1f MB and written %.1f MB per recorded minute (files and sockets, the loopback server's "
                 "included)\n",
                 (readAfter - readBefore) / minutes, (writtenAfter - writtenBefore) / minutes);

    QMetaObject::invokeMethod(
        &serverHome, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return manager.state() == MeetingState::completed ? 0 : 1;
}
