#include "platform/fake/FakeWhisperEngine.h"

#include <stdexcept>

QCoro::Task<QStringList> FakeWhisperEngine::transcribe(QString audioPath, WhisperDecodingOptions options)
{
    calls.append({audioPath, options});
    if (failure)
        throw std::runtime_error(failure->toStdString());
    co_return results;
}
