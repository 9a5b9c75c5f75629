#include "speech/WhisperModelManager.h"

#include "foundation/FileLogger.h"
#include "foundation/SettingsKeys.h"
#include "platform/Backends.h"
#include "speech/TranscriptionProvider.h"
#include "speech/TranscriptionProviderFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString storedModelSize()
{
    return Settings::get(SettingsKeys::whisperModelSize);
}

} // namespace

WhisperModelManager &WhisperModelManager::shared()
{
    static WhisperModelManager *instance = new WhisperModelManager(nullptr);
    return *instance;
}

std::shared_ptr<WhisperEngine> WhisperModelManager::loadedWhisperEngine()
{
    std::shared_ptr<WhisperEngine> engine = shared().m_whisperEngine;
    if (!engine)
        throw TranscriptionError::modelNotReady();
    return engine;
}

WhisperModelManager::WhisperModelManager(std::shared_ptr<WhisperEngineLayer> layer, QObject *parent)
    : QObject(parent), m_layer(std::move(layer))
{
    qRegisterMetaType<WhisperDownloadState>();
    scanDownloadedModels();
}

QString WhisperModelManager::modelsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Murmelquill/WhisperModels"_s;
}

std::shared_ptr<WhisperEngineLayer> WhisperModelManager::layer() const
{
    return m_layer ? m_layer : Backends::installed()->whisperEngineLayer;
}

bool WhisperModelManager::isDownloaded(WhisperModelSize size) const
{
    return m_downloadedModels.contains(WhisperModelSizes::rawValue(size));
}

void WhisperModelManager::setDownloadState(const WhisperDownloadState &state)
{
    m_downloadState = state;
    Q_EMIT downloadStateChanged(m_downloadState);
}

void WhisperModelManager::setDownloadedModels(const QSet<QString> &models)
{
    m_downloadedModels = models;
    Q_EMIT downloadedModelsChanged(m_downloadedModels);
}

void WhisperModelManager::scanDownloadedModels()
{
    const QStringList stored = Settings::get(SettingsKeys::downloadedWhisperModels);
    QSet<QString> models(stored.cbegin(), stored.cend());
    const QString base = modelsDirectory();
    for (auto it = models.begin(); it != models.end();) {
        const std::optional<WhisperModelSize> size = WhisperModelSizes::fromRawValue(*it);
        const QString folder = base + u'/' + (size ? WhisperModelSizes::modelVariant(*size) : *it);
        if (!QFileInfo::exists(folder))
            it = models.erase(it);
        else
            ++it;
    }
    setDownloadedModels(models);
    saveDownloadedModels();
}

void WhisperModelManager::saveDownloadedModels()
{
    Settings::set(SettingsKeys::downloadedWhisperModels,
                  QStringList(m_downloadedModels.cbegin(), m_downloadedModels.cend()));
}

QCoro::Task<void> WhisperModelManager::autoLoadIfNeeded()
{
    if (TranscriptionProviderFactory::currentType() != TranscriptionProviderType::local)
        co_return;
    const std::optional<WhisperModelSize> size = WhisperModelSizes::fromRawValue(storedModelSize());
    if (!size || !isDownloaded(*size))
        co_return;
    try {
        co_await loadModel(*size);
    } catch (const std::exception &error) {
        Log::error(u"[WhisperModelManager] Auto-load failed: "_s + describe(error));
    }
}

QCoro::Task<void> WhisperModelManager::loadModel(WhisperModelSize size)
{
    setDownloadState(WhisperDownloadState::loading());
    Log::info(u"[WhisperModelManager] Loading model: "_s + WhisperModelSizes::displayName(size));
    const QString folder = modelsDirectory() + u'/' + WhisperModelSizes::modelVariant(size);
    const std::shared_ptr<WhisperEngineLayer> engineLayer = layer();
    std::shared_ptr<WhisperEngine> engine;
    try {
        engine = co_await engineLayer->createEngine(folder);
    } catch (const std::exception &error) {
        Log::error(u"[WhisperModelManager] Failed to load model: "_s + describe(error));
        setDownloadState(WhisperDownloadState::error(u"Failed to load model: "_s + describe(error)));
        throw;
    }
    m_whisperEngine = std::move(engine);
    setDownloadState(WhisperDownloadState::ready());
    Settings::set(SettingsKeys::whisperModelSize, WhisperModelSizes::rawValue(size));
    Log::info(u"[WhisperModelManager] Model loaded and ready"_s);
}

QCoro::Task<void> WhisperModelManager::downloadModel(WhisperModelSize size)
{
    const WhisperDownloadState::Kind kind = m_downloadState.kind();
    if (kind == WhisperDownloadState::Kind::downloading || kind == WhisperDownloadState::Kind::loading)
        co_return;
    setDownloadState(WhisperDownloadState::downloading(0));
    Log::info(u"[WhisperModelManager] Downloading model: "_s + WhisperModelSizes::displayName(size));
    try {
        const QString base = modelsDirectory();
        if (!QDir().mkpath(base))
            throw std::runtime_error((u"Could not create the folder "_s + base + u"."_s).toStdString());
        // Progress in whole percent, so a fast transfer does not flood the observers. A named
        // handler, not a temporary inside co_await: g++ 12 destroys some temporaries twice.
        WhisperEngineLayer::ProgressHandler progress = [this](double fraction) {
            const double percent = std::floor(std::clamp(fraction, 0.0, 1.0) * 100) / 100;
            if (m_downloadState.kind() == WhisperDownloadState::Kind::downloading &&
                percent > m_downloadState.progress())
                setDownloadState(WhisperDownloadState::downloading(percent));
        };
        const QString variant = WhisperModelSizes::modelVariant(size);
        const std::shared_ptr<WhisperEngineLayer> engineLayer = layer();
        const QString folder = co_await engineLayer->downloadModel(variant, base, progress);
        Log::info(u"[WhisperModelManager] Model downloaded to: "_s + QUrl::fromLocalFile(folder).toString());
        QSet<QString> models = m_downloadedModels;
        models.insert(WhisperModelSizes::rawValue(size));
        setDownloadedModels(models);
        saveDownloadedModels();
        setDownloadState(WhisperDownloadState::idle());
        co_await loadModel(size);
    } catch (const std::exception &error) {
        Log::error(u"[WhisperModelManager] Download failed: "_s + describe(error));
        setDownloadState(WhisperDownloadState::error(describe(error)));
    } catch (...) {
        Log::error(u"[WhisperModelManager] Download failed: unknown error"_s);
        setDownloadState(WhisperDownloadState::error(u"Unknown error"_s));
    }
}

void WhisperModelManager::deleteModel(WhisperModelSize size)
{
    QDir(modelsDirectory() + u'/' + WhisperModelSizes::modelVariant(size)).removeRecursively();
    QSet<QString> models = m_downloadedModels;
    models.remove(WhisperModelSizes::rawValue(size));
    setDownloadedModels(models);
    saveDownloadedModels();
    if (storedModelSize() == WhisperModelSizes::rawValue(size)) {
        m_whisperEngine.reset();
        setDownloadState(WhisperDownloadState::idle());
    }
    Log::info(u"[WhisperModelManager] Deleted model: "_s + WhisperModelSizes::displayName(size));
}
