#include "meeting/ServiceReachability.h"

#include "foundation/FileLogger.h"
#include "foundation/ServiceRequest.h"
#include "models/ProviderType.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;

} // namespace

ServiceReachability::ServiceReachability(QObject *parent) : QObject(parent) {}

QCoro::Task<bool> ServiceReachability::answers(QUrl url) const
{
    co_return co_await ServiceRequest::answers(std::move(url), m_times.answerLimit);
}

QCoro::Task<bool> ServiceReachability::speechServiceAnswers()
{
    const QPointer<ServiceReachability> self(this);
    if (m_looking) {
        while (self && m_looking)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return self && !m_gone;
    }
    m_looking = true;
    // Its model list: any answer will do, so no key goes along.
    QCoro::Task<bool> asking = answers(ProviderTypes::modelListUrl(ProviderType::openai).value_or(QUrl()));
    const bool answered = co_await std::move(asking);
    if (!self)
        co_return answered;
    m_looking = false;
    if (answered == m_gone) {
        m_gone = !answered;
        Log::info(tag + (answered ? u"The speech service answers again"_s
                                  : u"The speech service gives no answer at all: the network seems to be gone; "_s
                                    u"what cannot be transcribed is kept"_s));
    }
    if (!answered)
        m_abort.fire();
    co_return answered;
}

void ServiceReachability::watch(std::function<bool()> done)
{
    QTimer::singleShot(m_times.suspectAfter, this, [this, done = std::move(done)] {
        if (!done())
            speechServiceAnswers();
    });
}
