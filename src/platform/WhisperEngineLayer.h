#pragma once

#include "platform/WhisperEngine.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

/// The on-device engine as the model store reaches it: create an engine from a model folder
/// and download a model variant. Main thread; failures are std::exception with a readable
/// description.
class WhisperEngineLayer
{
public:
    /// Fraction received (0...1), reported on the main thread while a download runs.
    using ProgressHandler = std::function<void(double)>;

    virtual ~WhisperEngineLayer() = default;
    /// Loads the model in `modelFolder` off the main thread; the engine runs on the CPU.
    virtual QCoro::Task<std::shared_ptr<WhisperEngine>> createEngine(QString modelFolder) = 0;
    /// Downloads `variant` into `downloadBase`/`variant` and returns that folder. A model file
    /// appears there only complete and verified.
    virtual QCoro::Task<QString> downloadModel(QString variant, QString downloadBase, ProgressHandler progress) = 0;
};
