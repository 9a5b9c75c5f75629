#include "platform/whisper/WhisperCppEngineLayer.h"

#include "foundation/BackgroundWork.h"
#include "foundation/ModelFileDownload.h"
#include "foundation/NetworkAccess.h"
#include "foundation/SettingsKeys.h"
#include "platform/whisper/WhisperCppEngine.h"
#include "platform/whisper/WhisperPublishedDigests.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString variantPrefix = u"openai_whisper-"_s;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

WhisperCppEngineLayer::WhisperCppEngineLayer() : WhisperCppEngineLayer(WhisperPublishedDigests::table()) {}

WhisperCppEngineLayer::WhisperCppEngineLayer(QHash<QString, QByteArray> digests) : m_digests(std::move(digests))
{
    WhisperCppEngine::routeEngineLog();
}

QString WhisperCppEngineLayer::modelFileIn(const QString &modelFolder)
{
    const QDir folder(modelFolder);
    if (!folder.exists())
        fail(u"The model folder %1 does not exist"_s.arg(modelFolder));
    const QStringList files = folder.entryList({u"ggml-*.bin"_s}, QDir::Files | QDir::Readable, QDir::Name);
    if (files.isEmpty())
        fail(u"There is no model file (ggml-*.bin) in %1"_s.arg(modelFolder));
    return folder.filePath(files.first());
}

QCoro::Task<std::shared_ptr<WhisperEngine>> WhisperCppEngineLayer::createEngine(QString modelFolder)
{
    // Named locals, not temporaries, inside co_await: g++ 12 destroys some temporaries twice.
    std::function<std::shared_ptr<WhisperEngine>()> load = [file = modelFileIn(modelFolder)] {
        return std::shared_ptr<WhisperEngine>(WhisperCppEngine::load(file));
    };
    BackgroundWork<std::shared_ptr<WhisperEngine>> work(WhisperCppEngine::workQueue(), std::move(load));
    std::shared_ptr<WhisperEngine> engine = co_await work;
    co_return engine;
}

QCoro::Task<QString> WhisperCppEngineLayer::downloadModel(QString variant, QString downloadBase,
                                                          ProgressHandler progress)
{
    const QString name = variant.startsWith(variantPrefix) ? variant.mid(variantPrefix.size()) : QString();
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        fail(u"Unknown model variant %1"_s.arg(variant));
    // Never install a model nobody vouches for.
    const QByteArray digest = m_digests.value(name);
    if (digest.isEmpty())
        fail(u"No published checksum for the model %1; it will not be downloaded"_s.arg(name));

    const QString fileName = u"ggml-"_s + name + u".bin"_s;
    const QUrl url =
        NetworkAccess::join(NetworkAccess::serviceBaseUrl(SettingsKeys::whisperModelHubURL), u"/"_s + fileName);
    const QString folder = QDir(downloadBase).filePath(variant);
    if (!QDir().mkpath(folder))
        fail(u"Could not create the folder %1"_s.arg(folder));
    try {
        co_await ModelFileDownload::fetch(url, QDir(folder).filePath(fileName), digest, progress);
    } catch (...) {
        // A folder left empty by a failed first download must not look like a model.
        QDir().rmdir(folder);
        throw;
    }
    co_return folder;
}
