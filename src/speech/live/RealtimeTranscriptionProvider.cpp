#include "speech/live/RealtimeTranscriptionProvider.h"

QCoro::Task<std::optional<double>> RealtimeTranscriptionProvider::finish(std::chrono::milliseconds limit)
{
    Q_UNUSED(limit);
    disconnect();
    co_return std::nullopt;
}
