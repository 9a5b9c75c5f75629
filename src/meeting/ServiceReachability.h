#pragma once

#include "foundation/RequestAbort.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>

/// Whether the cloud speech service answers at all, as a meeting's transcriptions find it. A
/// request that has had no reply for `suspectAfter` has the service asked for any answer (its
/// model list, for at most `answerLimit`): a service that answers is merely slow, and its requests
/// keep their time-outs and tries; one that gives no answer at all means the network is gone, and
/// every request still waiting ends at once (abort()) instead of each segment waiting out its own
/// time-outs. While it is gone, a request asks first. Part of MeetingSessionManager; main thread.
class ServiceReachability : public QObject
{
    Q_OBJECT
public:
    struct Times
    {
        std::chrono::milliseconds suspectAfter{15000};
        std::chrono::milliseconds answerLimit{10000};
    };

    explicit ServiceReachability(QObject *parent = nullptr);

    /// Tests: shorter times.
    void setTimes(Times times) { m_times = times; }
    /// The last look found no answer at all.
    bool isGone() const { return m_gone; }
    /// Carried by the speech service's requests: fired whenever a look finds no answer.
    const RequestAbort *abort() const { return &m_abort; }

    /// Asks the speech service for any answer. One look at a time: those asking meanwhile take its
    /// answer. Whether it answered.
    QCoro::Task<bool> speechServiceAnswers();
    /// Whether anything answers at `url` (any HTTP reply) within answerLimit.
    QCoro::Task<bool> answers(QUrl url) const;
    /// Follows a request until `done` says it is over: past suspectAfter, the speech service is asked.
    void watch(std::function<bool()> done);

private:
    Times m_times;
    RequestAbort m_abort;
    bool m_gone = false;
    bool m_looking = false;
};
