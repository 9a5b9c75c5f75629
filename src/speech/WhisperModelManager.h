#pragma once

#include "platform/WhisperEngine.h"
#include "platform/WhisperEngineLayer.h"
#include "speech/WhisperDownloadState.h"
#include "speech/WhisperModelSize.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

/// The on-device model store: downloads, loads and deletes the models and publishes their
/// state. Main thread only. Models live in $XDG_DATA_HOME/Murmelquill/WhisperModels/<variant>/.
class WhisperModelManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WhisperDownloadState downloadState READ downloadState NOTIFY downloadStateChanged)
    Q_PROPERTY(QSet<QString> downloadedModels READ downloadedModels NOTIFY downloadedModelsChanged)
public:
    /// The process-wide store, created on first use; it works with the installed Backends'
    /// engine layer, asked at each load and download.
    static WhisperModelManager &shared();
    /// The held engine of the shared store; throws TranscriptionError::modelNotReady when none.
    static std::shared_ptr<WhisperEngine> loadedWhisperEngine();

    /// A store of its own on `layer` (tests; null: the installed one); scans the recorded
    /// models at once, like shared().
    explicit WhisperModelManager(std::shared_ptr<WhisperEngineLayer> layer, QObject *parent = nullptr);

    WhisperDownloadState downloadState() const { return m_downloadState; }
    QSet<QString> downloadedModels() const { return m_downloadedModels; }
    std::shared_ptr<WhisperEngine> whisperEngine() const { return m_whisperEngine; }

    /// Whether the size is recorded as downloaded (the disk is not looked at).
    bool isDownloaded(WhisperModelSize size) const;
    /// The start-up load of the stored size, when the on-device engine is selected.
    QCoro::Task<void> autoLoadIfNeeded();
    /// Creates and holds an engine for a downloaded size; throws on failure.
    QCoro::Task<void> loadModel(WhisperModelSize size);
    /// Downloads a size and loads it; never throws, failures end in downloadState.
    QCoro::Task<void> downloadModel(WhisperModelSize size);
    /// Removes a size's folder and record; drops the engine when it is the stored size.
    void deleteModel(WhisperModelSize size);

    /// $XDG_DATA_HOME/Murmelquill/WhisperModels
    static QString modelsDirectory();

Q_SIGNALS:
    void downloadStateChanged(const WhisperDownloadState &state);
    void downloadedModelsChanged(const QSet<QString> &models);

private:
    std::shared_ptr<WhisperEngineLayer> layer() const;
    void setDownloadState(const WhisperDownloadState &state);
    void setDownloadedModels(const QSet<QString> &models);
    void scanDownloadedModels();
    void saveDownloadedModels();
    QCoro::Task<void> loadModelFromDownload(WhisperModelSize size);

    std::shared_ptr<WhisperEngineLayer> m_layer;
    WhisperDownloadState m_downloadState;
    QSet<QString> m_downloadedModels;
    std::shared_ptr<WhisperEngine> m_whisperEngine;
};
