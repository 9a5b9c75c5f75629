#include "TestMain.h"

#include "dictation/AudioRecorder.h"
#include "ui/recordingpanel/RecordingPanelController.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

/// The window the user is dictating into: a text field that has the focus, and a surface
/// that records where it was clicked.
class TargetWindow : public QWidget
{
public:
    TargetWindow()
    {
        auto *layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
        layout->addStretch(1);
    }

    QLineEdit *field;
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->globalPosition().toPoint()); }
};

void clickAt(const QPoint &global)
{
    const int code = QProcess::execute(
        u"xdotool"_s, {u"mousemove"_s, QString::number(global.x()), QString::number(global.y()), u"click"_s, u"1"_s});
    QCOMPARE(code, 0);
}

} // namespace

/// The panel on a real X11 desktop with a window manager: it never takes the focus, clicks go
/// through it to the window below except on an error, whose buttons respond.
class TestRecordingPanelWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void panelLeavesFocusAndPassesClicks()
    {
        // The target covers the whole screen, so whatever lies below the panel is the target.
        TargetWindow target;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        target.setGeometry(screen);
        target.show();
        target.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&target));
        target.field->setFocus();
        QTRY_VERIFY(target.field->hasFocus());

        RecordingPanelController controller;
        AudioRecorder recorder;
        controller.show(&recorder, nullptr);
        QWidget *panel = controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->frameGeometry(), QRect(screen.center().x() + 1 - 150, screen.bottom() + 1 - 40 - 70, 300, 70));
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), target.windowHandle());
        QVERIFY(target.isActiveWindow());

        // Recording: the click lands on the window below.
        const QPoint middle = panel->geometry().center();
        clickAt(middle);
        QTRY_COMPARE(target.presses.size(), 1);
        QCOMPARE(target.presses.first(), middle);

        controller.showThinking();
        QTest::qWait(100);
        clickAt(middle);
        QTRY_COMPARE(target.presses.size(), 2);

        // Error: the same window takes clicks now, and "Dismiss" answers without taking the focus.
        controller.showError(u"Transcription Failed"_s, u"The service did not answer."_s, std::nullopt);
        QCOMPARE(controller.panel(), panel);
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), target.windowHandle());
        auto *dismiss = panel->findChild<QPushButton *>(u"dismissButton"_s);
        QVERIFY(dismiss && dismiss->isVisible());
        clickAt(dismiss->mapToGlobal(dismiss->rect().center()));
        QTRY_VERIFY(!controller.panel());
        QCOMPARE(target.presses.size(), 2);
        QTest::qWait(200);
        QCOMPARE(QGuiApplication::focusWindow(), target.windowHandle());
        QVERIFY(target.field->hasFocus());
    }
};

MQ_TEST_MAIN(TestRecordingPanelWindow)
#include "tst_recordingpanelwindow.moc"
