#include "platform/fake/FakeWhisperEngineLayer.h"

#include "foundation/NextSignal.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

using namespace Qt::StringLiterals;

FakeWhisperEngineLayer::FakeWhisperEngineLayer(QObject *parent) : QObject(parent) {}

void FakeWhisperEngineLayer::release()
{
    holdDownloads = false;
    holdCreation = false;
    Q_EMIT released();
}

QCoro::Task<std::shared_ptr<WhisperEngine>> FakeWhisperEngineLayer::createEngine(QString modelFolder)
{
    createdFrom.append(modelFolder);
    if (holdCreation)
        co_await NextSignal(this, &FakeWhisperEngineLayer::released);
    if (createFailure)
        throw std::runtime_error(createFailure->toStdString());
    // Like the real engine, a folder deleted behind the store's back fails the load.
    if (!QFileInfo(modelFolder).isDir())
        throw std::runtime_error((u"The model folder %1 does not exist"_s.arg(modelFolder)).toStdString());
    auto engine = std::make_shared<FakeWhisperEngine>();
    lastEngine = engine;
    co_return engine;
}

QCoro::Task<QString> FakeWhisperEngineLayer::downloadModel(QString variant, QString downloadBase,
                                                           ProgressHandler progress)
{
    downloadedVariants.append(variant);
    if (holdDownloads)
        co_await NextSignal(this, &FakeWhisperEngineLayer::released);
    for (double step : progressSteps) {
        if (progress)
            progress(step);
    }
    if (downloadFailure)
        throw std::runtime_error(downloadFailure->toStdString());
    const QString folder = QDir(downloadBase).filePath(variant);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(u"ggml-fake.bin"_s));
    if (file.open(QIODevice::WriteOnly))
        file.write("fake model");
    co_return folder;
}
