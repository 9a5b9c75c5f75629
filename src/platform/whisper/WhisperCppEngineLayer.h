#pragma once

#include "platform/WhisperEngineLayer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

/// The real engine layer: whisper.cpp on the CPU, ggml model files from the model hub in
/// "whisperModelHubURL". A variant "openai_whisper-<name>" is the file ggml-<name>.bin in the
/// folder of that variant, checked against the SHA-1 published for <name>.
class WhisperCppEngineLayer : public WhisperEngineLayer
{
public:
    /// The digests whisper.cpp publishes.
    WhisperCppEngineLayer();
    /// Own digests (model name -> lower-case hex SHA-1), for a test hub serving its own files.
    explicit WhisperCppEngineLayer(QHash<QString, QByteArray> digests);

    QCoro::Task<std::shared_ptr<WhisperEngine>> createEngine(QString modelFolder) override;
    QCoro::Task<QString> downloadModel(QString variant, QString downloadBase, ProgressHandler progress) override;

    /// The model file in a variant folder: its ggml-*.bin (the first by name). Throws when none.
    static QString modelFileIn(const QString &modelFolder);

private:
    QHash<QString, QByteArray> m_digests;
};
