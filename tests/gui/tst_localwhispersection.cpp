#include "TestMain.h"

#include "AwaitTask.h"
#include "GgmlModelWriter.h"
#include "MockHttpServer.h"
#include "PageDriver.h"
#include "Screenshot.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "platform/whisper/WhisperCppEngineLayer.h"
#include "speech/WhisperModelManager.h"
#include "ui/main/pages/LocalWhisperSettingsView.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QString statusText(LocalWhisperSettingsView &view)
{
    return view.findChild<QLabel *>(u"statusText"_s)->text();
}

/// The action area's visible controls, by name.
QStringList actions(LocalWhisperSettingsView &view)
{
    QStringList names;
    for (const QString &name : {u"load"_s, u"delete"_s, u"download"_s, u"retry"_s, u"active"_s}) {
        if (PageDriver::shown(&view, name))
            names.append(name);
    }
    return names;
}

} // namespace

class TestLocalWhisperSection : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeWhisperEngineLayer> m_layer;
    std::unique_ptr<WhisperModelManager> m_manager;
    std::unique_ptr<LocalWhisperSettingsView> m_view;

    LocalWhisperSettingsView &openView()
    {
        m_view = std::make_unique<LocalWhisperSettingsView>(*m_manager);
        PageDriver::show(m_view.get(), QSize(560, m_view->sizeHint().height()));
        return *m_view;
    }

    void markDownloaded(WhisperModelSize size)
    {
        awaitTask(m_manager->downloadModel(size));
        QCOMPARE(m_manager->downloadState(), WhisperDownloadState::ready());
    }

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        Settings::remove(u"whisperModelSize"_s);
        Settings::remove(u"downloadedWhisperModels"_s);
        QDir(WhisperModelManager::modelsDirectory()).removeRecursively();
        m_layer = std::make_shared<FakeWhisperEngineLayer>();
        m_manager = std::make_unique<WhisperModelManager>(m_layer);
        FileLogger::shared().clearLog();
    }

    void cleanup()
    {
        m_view.reset();
        if (m_layer->holdDownloads || m_layer->holdCreation)
            m_layer->release();
        QCoreApplication::processEvents();
    }

    void picksTheStoredSizeAndWritesNothing_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored: Base") << QVariant() << u"Base (~140 MB)"_s;
        QTest::newRow("large-v3: Large") << QVariant(u"large-v3"_s) << u"Large (~3 GB)"_s;
        QTest::newRow("a name of no size: Base") << QVariant(u"huge"_s) << u"Base (~140 MB)"_s;
        QTest::newRow("not text: Base") << QVariant(3) << u"Base (~140 MB)"_s;
    }

    void picksTheStoredSizeAndWritesNothing()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        PageDriver::applySettings({{u"whisperModelSize"_s, stored}});
        const QVariantMap before = PageDriver::storedSettings();
        LocalWhisperSettingsView &view = openView();
        QCOMPARE(view.findChild<QComboBox *>(u"selectedSize"_s)->currentText(), shown);
        QCOMPARE(view.header(), u"Local Whisper Model"_s);
        QCOMPARE(view.footer(), u"On-device transcription. No internet required after model download."_s);
        m_view.reset();
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
    }

    void percentages_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing yet") << 0.0 << u"0%"_s;
        QTest::newRow("the whole-number part, not rounded") << 0.999 << u"99%"_s;
        QTest::newRow("a stored whole percent reads as that percent") << 0.29 << u"29%"_s;
        QTest::newRow("done") << 1.0 << u"100%"_s;
        QTest::newRow("above the end: 100") << 1.7 << u"100%"_s;
        QTest::newRow("below the start: 0") << -0.3 << u"0%"_s;
        QTest::newRow("not a number: 0") << std::nan("") << u"0%"_s;
        QTest::newRow("infinite: 0") << std::numeric_limits<double>::infinity() << u"0%"_s;
    }

    void percentages()
    {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(LocalWhisperSettingsView::percentText(progress), text);
        QVERIFY(LocalWhisperSettingsView::percent(progress) >= 0 && LocalWhisperSettingsView::percent(progress) <= 100);
    }

    void eachStoreStateHasItsStatusAndActions_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("not downloaded") << u"not-downloaded"_s << u"Not downloaded"_s << QStringList{u"download"_s};
        QTest::newRow("downloading") << u"downloading"_s << u"0%"_s << QStringList{};
        QTest::newRow("loading") << u"loading"_s << u"Loading…"_s << QStringList{};
        QTest::newRow("ready") << u"ready"_s << u"Ready"_s << QStringList{u"active"_s};
        QTest::newRow("downloaded") << u"downloaded"_s << u"Downloaded"_s << QStringList{u"load"_s, u"delete"_s};
        QTest::newRow("error") << u"error"_s << u"<b>no</b> such engine"_s << QStringList{u"retry"_s};
    }

    void eachStoreStateHasItsStatusAndActions()
    {
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(QStringList, actions);
        LocalWhisperSettingsView &view = openView(); // on Base
        if (state == u"downloading"_s) {
            m_layer->holdDownloads = true;
            m_manager->downloadModel(WhisperModelSize::base);
        } else if (state == u"loading"_s) {
            markDownloaded(WhisperModelSize::base);
            m_layer->holdCreation = true;
            m_manager->loadModel(WhisperModelSize::base);
        } else if (state == u"ready"_s) {
            markDownloaded(WhisperModelSize::base);
        } else if (state == u"downloaded"_s) {
            markDownloaded(WhisperModelSize::base);
            // Deleting the stored size releases the engine: idle, with Base still downloaded.
            Settings::setValue(u"whisperModelSize"_s, u"tiny"_s);
            m_manager->deleteModel(WhisperModelSize::tiny);
            QCOMPARE(m_manager->downloadState(), WhisperDownloadState::idle());
        } else if (state == u"error"_s) {
            m_layer->createFailure = u"<b>no</b> such engine"_s;
            m_manager->downloadModel(WhisperModelSize::base);
            QTRY_COMPARE(m_manager->downloadState().kind(), WhisperDownloadState::Kind::error);
        }
        QCOMPARE(statusText(view), status);
        QCOMPARE(::actions(view), actions);
        QCOMPARE(PageDriver::shown(&view, u"downloadProgress"_s), state == u"downloading"_s);
        QCOMPARE(PageDriver::shown(&view, u"loadingSpinner"_s), state == u"loading"_s);
        Screenshot::save(&view, u"page-provider-model-"_s + state);
    }

    void downloadedSizesCarryACheckMark()
    {
        LocalWhisperSettingsView &view = openView();
        auto *picker = view.findChild<QComboBox *>(u"selectedSize"_s);
        QVERIFY(picker->itemIcon(1).isNull());
        markDownloaded(WhisperModelSize::base);
        QVERIFY(!picker->itemIcon(1).isNull());
        QVERIFY(picker->itemIcon(0).isNull());
        PageDriver::act(&view, u"pick|selectedSize|Small (~460 MB)"_s);
        m_manager->deleteModel(WhisperModelSize::base);
        QVERIFY(picker->itemIcon(1).isNull());
    }

    void actionsWorkOnThePickedSize()
    {
        markDownloaded(WhisperModelSize::tiny); // ready on Tiny; the store wrote "tiny"
        LocalWhisperSettingsView &view = openView();
        QCOMPARE(view.selectedSize(), WhisperModelSize::tiny);
        // While ready, picking another size only stores it.
        PageDriver::act(&view, u"pick|selectedSize|Small (~460 MB)"_s);
        QCOMPARE(Settings::stringValue(u"whisperModelSize"_s), std::optional(u"small"_s));
        QCOMPARE(statusText(view), u"Ready"_s);
        QCOMPARE(::actions(view), QStringList{u"active"_s});
        QCOMPARE(m_layer->downloadedVariants, QStringList{u"openai_whisper-tiny"_s});

        // Deleting the stored size returns to idle; Small is not downloaded.
        m_manager->deleteModel(WhisperModelSize::small);
        QCOMPARE(statusText(view), u"Not downloaded"_s);
        QCOMPARE(::actions(view), QStringList{u"download"_s});

        // Load acts on the picked, downloaded size.
        PageDriver::act(&view, u"pick|selectedSize|tiny"_s);
        QCOMPARE(statusText(view), u"Downloaded"_s);
        PageDriver::act(&view, u"click|load"_s);
        QTRY_COMPARE(statusText(view), u"Ready"_s);
        QVERIFY(m_layer->createdFrom.last().endsWith(u"/openai_whisper-tiny"_s));

        // The trash button deletes the picked size at once.
        PageDriver::act(&view, u"pick|selectedSize|small"_s);
        m_manager->deleteModel(WhisperModelSize::small);
        PageDriver::act(&view, u"pick|selectedSize|tiny"_s);
        PageDriver::act(&view, u"click|delete"_s);
        QVERIFY(!m_manager->isDownloaded(WhisperModelSize::tiny));
        QCOMPARE(statusText(view), u"Not downloaded"_s);

        // After a failed download, Retry acts on the size picked now: Medium, not downloaded.
        m_layer->downloadFailure = u"hub unreachable"_s;
        PageDriver::act(&view, u"click|download"_s);
        QTRY_COMPARE(statusText(view), u"hub unreachable"_s);
        m_layer->downloadFailure.reset();
        PageDriver::act(&view, u"pick|selectedSize|medium"_s);
        PageDriver::act(&view, u"click|retry"_s);
        QTRY_COMPARE(statusText(view), u"Ready"_s);
        QCOMPARE(m_layer->downloadedVariants.last(), u"openai_whisper-medium"_s);

        // After a failed load of a downloaded size, Retry loads it again without a download.
        m_layer->createFailure = u"broken"_s;
        try {
            awaitTask(m_manager->loadModel(WhisperModelSize::medium));
        } catch (const std::exception &) {
        }
        QCOMPARE(statusText(view), u"Failed to load model: broken"_s);
        m_layer->createFailure.reset();
        const qsizetype downloads = m_layer->downloadedVariants.size();
        PageDriver::act(&view, u"click|retry"_s);
        QTRY_COMPARE(statusText(view), u"Ready"_s);
        QCOMPARE(m_layer->downloadedVariants.size(), downloads);
    }

    // A button that hides once pressed hands the keyboard to the one shown in its place, else to
    // the size picker: Qt would hand it on down the Tab chain, and on the way past Delete.
    void theKeyboardStaysWithTheActions()
    {
        markDownloaded(WhisperModelSize::tiny);
        LocalWhisperSettingsView &view = openView();
        // Idle, with Tiny downloaded and picked.
        const auto idleOnTiny = [this, &view] {
            PageDriver::act(&view, u"pick|selectedSize|small"_s);
            m_manager->deleteModel(WhisperModelSize::small);
            PageDriver::act(&view, u"pick|selectedSize|tiny"_s);
            QCOMPARE(::actions(view), (QStringList{u"load"_s, u"delete"_s}));
        };
        idleOnTiny();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const auto focused = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        };
        view.findChild<QWidget *>(u"load"_s)->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(&view, Qt::Key_Space);
        QTRY_COMPARE(statusText(view), u"Ready"_s);
        QCOMPARE(focused(), u"selectedSize"_s);

        idleOnTiny();
        view.findChild<QWidget *>(u"delete"_s)->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(&view, Qt::Key_Space);
        QCOMPARE(statusText(view), u"Not downloaded"_s);
        QCOMPARE(focused(), u"download"_s);

        m_layer->holdDownloads = true;
        PageDriver::pressKey(&view, Qt::Key_Space);
        QCOMPARE(::actions(view), QStringList());
        QCOMPARE(focused(), u"selectedSize"_s);
    }

    void downloadFromTheModelHubShowsItsProgress()
    {
        const QByteArray model = GgmlModelWriter::bytes(GgmlModelSpec::small(GgmlModelSpec::Weights::none));
        MockHttpServer hub;
        MockResponse response;
        response.body = model;
        response.chunkSize = model.size() / 10 + 1;
        response.chunkIntervalMs = 30;
        hub.enqueue(response);
        Settings::setValue(u"whisperModelHubURL"_s, hub.url().toString());
        const QByteArray digest = QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex();
        m_manager = std::make_unique<WhisperModelManager>(
            std::make_shared<WhisperCppEngineLayer>(QHash<QString, QByteArray>{{u"tiny"_s, digest}}));
        Settings::setValue(u"whisperModelSize"_s, u"tiny"_s);
        LocalWhisperSettingsView &view = openView();

        QStringList seen;
        bool shotTaken = false;
        connect(m_manager.get(), &WhisperModelManager::downloadStateChanged, &view, [&] {
            const QString text = statusText(view);
            if (seen.isEmpty() || seen.last() != text)
                seen.append(text);
            const int percent = text.endsWith(u'%') ? text.chopped(1).toInt() : -1;
            if (!shotTaken && percent > 30 && percent < 100) {
                shotTaken = true;
                Screenshot::save(&view, u"page-provider-model-downloading-from-hub"_s);
            }
        });
        PageDriver::act(&view, u"click|download"_s);
        QTRY_COMPARE_WITH_TIMEOUT(statusText(view), u"Ready"_s, 30000);

        QCOMPARE(hub.requests().size(), 1);
        QCOMPARE(hub.requests().first().path, QByteArray("/ggml-tiny.bin"));
        QVERIFY2(seen.size() >= 5, qPrintable(seen.join(u", "_s)));
        QCOMPARE(seen.first(), u"0%"_s);
        QVERIFY2(seen.contains(u"100%"_s), qPrintable(seen.join(u", "_s)));
        QCOMPARE(seen.mid(seen.indexOf(u"100%"_s) + 1), (QStringList{u"Downloaded"_s, u"Loading…"_s, u"Ready"_s}));
        QVERIFY(shotTaken);
        QVERIFY(!view.findChild<QComboBox *>(u"selectedSize"_s)->itemIcon(0).isNull());
    }

    void aFailedHubDownloadOffersRetry()
    {
        MockHttpServer hub;
        hub.enqueue(MockResponse::text(404, "Entry not found"));
        Settings::setValue(u"whisperModelHubURL"_s, hub.url().toString());
        const QByteArray model = GgmlModelWriter::bytes(GgmlModelSpec::small(GgmlModelSpec::Weights::none));
        const QByteArray digest = QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex();
        m_manager = std::make_unique<WhisperModelManager>(
            std::make_shared<WhisperCppEngineLayer>(QHash<QString, QByteArray>{{u"base"_s, digest}}));
        LocalWhisperSettingsView &view = openView();
        PageDriver::act(&view, u"click|download"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->downloadState().kind(), WhisperDownloadState::Kind::error, 30000);
        QCOMPARE(statusText(view), m_manager->downloadState().message());
        QVERIFY2(statusText(view).contains(u"HTTP 404"_s), qPrintable(statusText(view)));
        QCOMPARE(::actions(view), QStringList{u"retry"_s});

        MockResponse response;
        response.body = model;
        hub.enqueue(response);
        PageDriver::act(&view, u"click|retry"_s);
        QTRY_COMPARE_WITH_TIMEOUT(statusText(view), u"Ready"_s, 30000);
    }
};

MQ_TEST_MAIN(TestLocalWhisperSection)
#include "tst_localwhispersection.moc"
