#pragma once

#include "platform/WhisperEngineLayer.h"
#include "platform/fake/FakeWhisperEngine.h"

#include <QObject>
#include <QStringList>
#include <optional>

/// A scripted engine layer for tests and the fake platform: creating an engine succeeds with
/// a FakeWhisperEngine unless a failure is set; a download creates the variant folder with a
/// small model file. Downloads and engine creation can be held until release(), to test calls
/// made meanwhile.
class FakeWhisperEngineLayer : public QObject, public WhisperEngineLayer
{
    Q_OBJECT
public:
    explicit FakeWhisperEngineLayer(QObject *parent = nullptr);

    std::optional<QString> createFailure;
    std::optional<QString> downloadFailure;
    /// Downloads wait for release() while this is set.
    bool holdDownloads = false;
    /// Engine creation waits for release() while this is set.
    bool holdCreation = false;
    /// Progress fractions reported during each download.
    QList<double> progressSteps;

    QStringList createdFrom; ///< folders engines were created from
    QStringList downloadedVariants;
    std::shared_ptr<FakeWhisperEngine> lastEngine;

    void release();

    QCoro::Task<std::shared_ptr<WhisperEngine>> createEngine(QString modelFolder) override;
    QCoro::Task<QString> downloadModel(QString variant, QString downloadBase, ProgressHandler progress) override;

Q_SIGNALS:
    void released();
};
