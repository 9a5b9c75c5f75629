// The installed set of platform services: stand-ins for what an installer leaves out, and
// replacing the set.
#include "AwaitTask.h"
#include "TestMain.h"

#include "platform/AccessibilityStatus.h"
#include "platform/AudioServerProbe.h"
#include "platform/Backends.h"
#include "platform/FocusedText.h"
#include "platform/FrontmostApplication.h"
#include "platform/HotkeySource.h"
#include "platform/InputAccess.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "platform/PseudoTerminals.h"
#include "platform/RunningApplications.h"
#include "platform/SecretStore.h"
#include "platform/SettingsLauncher.h"
#include "platform/WhisperEngineLayer.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeInputAccess.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

class TestBackends : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Backends::reset(); }

    void leftOutServicesBehaveAsMissing()
    {
        Backends::reset();
        const auto backends = Backends::installed();
        QCOMPARE(backends->hotkeySource->acquire(), HotkeySource::OpenResult::noDisplay);
        QVERIFY(!backends->keySynthesizer->send(SyntheticKey::paste));
        QCOMPARE(QCoro::waitFor(backends->keySynthesizer->type(u"x"_s, 0)), Typing::noKeys);
        QCOMPARE(QCoro::waitFor(backends->keySynthesizer->ask(5, std::chrono::seconds(1))), WindowAnswer::cannotAsk);
        QVERIFY(!backends->focusedText->focusedElement(0));
        QCOMPARE(QCoro::waitFor(backends->pasteboard->read(PasteboardSelection::primary, std::chrono::seconds(1))),
                 std::optional(QList<PasteboardItem>()));
        QVERIFY(!backends->pseudoTerminals->holdsMaster(1));
        QCOMPARE(backends->frontmostApplication->frontmost(), std::nullopt);
        QVERIFY(!backends->inputAccess->isAvailable());
        QVERIFY(!backends->accessibilityStatus->isEnabled());
        QVERIFY(!backends->audioServerProbe->state().hasMicrophone());
        QVERIFY(!backends->settingsLauncher->open(SettingsLauncher::Panel::sound));
        QVERIFY(!QCoro::waitFor(backends->secretStore->isReachable()));
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(backends->whisperEngineLayer->createEngine(u"/x"_s)));
    }

    void noMicrophoneWithoutACapture_data()
    {
        QTest::addColumn<bool>("withFactory");
        QTest::newRow("no factory") << false;
        QTest::newRow("a factory that makes nothing") << true;
    }

    void noMicrophoneWithoutACapture()
    {
        QFETCH(bool, withFactory);
        Backends backends;
        if (withFactory)
            backends.audioCapture = [] { return std::unique_ptr<AudioCapture>(); };
        Backends::install(std::move(backends));
        const std::unique_ptr<AudioCapture> capture = Backends::installed()->audioCapture();
        QVERIFY(capture);
        try {
            capture->open();
            QFAIL("expected no input device");
        } catch (const AudioCaptureError &error) {
            QCOMPARE(error.kind(), AudioCaptureError::Kind::noInputDevice);
        }
        capture->stop(); // harmless
    }

    void noApplicationAudioWithoutACapture_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<int>("kind");
        QTest::newRow("the microphone") << true << int(AudioCaptureError::Kind::noInputDevice);
        QTest::newRow("application audio") << false << int(AudioCaptureError::Kind::notAvailable);
    }

    void noApplicationAudioWithoutACapture()
    {
        QFETCH(bool, microphone);
        QFETCH(int, kind);
        Backends::install({.meetingAudioCapture = [] { return std::unique_ptr<MeetingAudioCapture>(); }});
        const std::unique_ptr<MeetingAudioCapture> capture = Backends::installed()->meetingAudioCapture();
        QVERIFY(capture);
        try {
            awaitTask(capture->start(microphone ? AudioSource::microphone() : AudioSource::systemAudio(), {}, {}));
            QFAIL("the capture started");
        } catch (const AudioCaptureError &error) {
            QCOMPARE(int(error.kind()), kind);
        }
        capture->stop(); // harmless
        QVERIFY(Backends::installed()->runningApplications->runningApplications().isEmpty());
    }

    void installReplacesTheWholeSet()
    {
        auto first = std::make_shared<FakeInputAccess>();
        auto probe = std::make_shared<FakeAudioServerProbe>();
        Backends::install({.inputAccess = first, .audioServerProbe = probe});
        const auto held = Backends::installed();

        auto second = std::make_shared<FakeInputAccess>();
        Backends::install({.inputAccess = second});
        QCOMPARE(Backends::installed()->inputAccess, second);
        QVERIFY(!Backends::installed()->audioServerProbe->state().hasMicrophone()); // nothing kept from before
        // A set taken before stays whole while it is held.
        QCOMPARE(held->inputAccess, first);
        QCOMPARE(held->audioServerProbe, probe);
    }
};

MQ_TEST_MAIN(TestBackends)
#include "tst_backends.moc"
