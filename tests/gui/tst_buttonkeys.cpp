#include "TestMain.h"

#include "PageDriver.h"
#include "ui/common/ButtonKeys.h"

#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

/// A pane that takes Delete itself, around controls that do not: a button and a note that is a
/// Tab stop. Counts the presses it gets, repeats of a held key among them.
class Pane : public QWidget
{
public:
    Pane()
    {
        auto *layout = new QVBoxLayout(this);
        button = new QToolButton(this);
        button->setObjectName(u"button"_s);
        button->setText(u"Edit"_s);
        button->setFocusPolicy(Qt::StrongFocus);
        note = new QLabel(u"A note"_s, this);
        note->setObjectName(u"note"_s);
        note->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
        layout->addWidget(note);
        setFocusPolicy(Qt::StrongFocus);
    }

    QToolButton *button;
    QLabel *note;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Delete) {
            QWidget::keyPressEvent(event);
            return;
        }
        ++presses;
    }
};

} // namespace

class TestButtonKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ButtonKeys::install(); }

    void aKeyPassedOnReachesTheControlThatTakesItOncePerPress_data()
    {
        QTest::addColumn<QString>("on");
        QTest::addColumn<PageDriver::Pace>("pace");
        for (const QString &on : {u"pane"_s, u"button"_s, u"note"_s}) {
            QTest::addRow("held on the %s, repeats as X pairs", qPrintable(on)) << on << PageDriver::Pace::steady;
            QTest::addRow("held on the %s, repeats marked", qPrintable(on)) << on << PageDriver::Pace::marked;
        }
    }

    // The pane keeps its key and its repeats, wherever in it the key went down: each press and
    // repeat counts once on its way through the controls that pass it on, so none is taken for
    // a press that began elsewhere.
    void aKeyPassedOnReachesTheControlThatTakesItOncePerPress()
    {
        QFETCH(QString, on);
        QFETCH(PageDriver::Pace, pace);
        Pane pane;
        pane.resize(200, 120);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        QWidget *control = on == u"pane"_s ? &pane : pane.findChild<QWidget *>(on);
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        constexpr int repeats = 5;
        PageDriver::holdKey(&pane, Qt::Key_Delete, repeats, {}, pace);
        QCOMPARE(pane.presses, 1 + repeats);
    }
};

MQ_TEST_MAIN(TestButtonKeys)
#include "tst_buttonkeys.moc"
