// The meeting page's pieces on their own: the control bar by state, the transcript list as it
// grows, and the minutes.
#include "PageDriver.h"
#include "Screenshot.h"
#include "TestMain.h"

#include "ui/meeting/MeetingControlBar.h"
#include "ui/meeting/MeetingSummaryView.h"
#include "ui/meeting/TranscriptListModel.h"
#include "ui/meeting/TranscriptListView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QToolButton>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(MeetingState)

namespace {

TranscriptSegment segment(double start, const QString &text, std::optional<QString> speaker = std::nullopt,
                          std::optional<QString> translation = std::nullopt)
{
    return TranscriptSegment(start, start + 2, text, std::move(translation), u"en"_s, std::move(speaker));
}

QList<TranscriptSegment> segments(int count, int first = 0)
{
    QList<TranscriptSegment> list;
    for (int i = first; i < first + count; ++i)
        list.append(segment(i * 5.0,
                            u"Line %1 of the meeting, long enough to wrap onto a second line when the list "
                            u"is narrow"_s.arg(i),
                            u"Speaker %1"_s.arg(i % 3)));
    return list;
}

/// The names of the bar's parts a person can see.
QStringList visibleParts(QWidget *bar)
{
    QStringList shown;
    for (const QString &name :
         {u"startRecording"_s, u"clockGroup"_s, u"clock"_s, u"pause"_s, u"endMeeting"_s, u"pausedGroup"_s,
          u"pausedLabel"_s, u"resume"_s, u"endMeetingPaused"_s, u"summarizingIndicator"_s, u"summarizingLabel"_s}) {
        if (PageDriver::shown(bar, name))
            shown << name;
    }
    return shown;
}

MeetingSummary minutes()
{
    MeetingSummary summary;
    summary.title = u"Quarterly planning 第三季度 🚀"_s;
    summary.date = QDateTime(QDate(2025, 3, 14), QTime(9, 5, 40));
    summary.duration = 3725.4;
    summary.keyPoints = {u"Launch moves to May"_s, u"预算已批准"_s};
    summary.decisions = {u"Ship the beta to ten customers"_s};
    summary.actionItems = {u"Mira: draft the announcement"_s, u"Jonas: book the venue"_s};
    summary.fullTranscript = u"[00:00] Good morning\n[00:04] 早上好 👋"_s;
    return summary;
}

/// The column's direct parts, top to bottom, by object name ("divider" for a line).
QStringList summaryParts(MeetingSummaryView &view)
{
    QStringList parts;
    QLayout *column = view.widget()->layout();
    for (int i = 0; i < column->count(); ++i) {
        QWidget *part = column->itemAt(i)->widget();
        if (!part)
            continue;
        if (auto *frame = qobject_cast<QFrame *>(part); frame && frame->frameShape() == QFrame::HLine)
            parts << u"divider"_s;
        else
            parts << part->objectName();
    }
    return parts;
}

} // namespace

class TestMeetingViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
        QApplication::setFont(QFont(u"DejaVu Sans"_s, 10));
    }

    void controlBarShowsTheRowOfEachState_data()
    {
        QTest::addColumn<MeetingState>("state");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("idle offers only Start Recording") << MeetingState::idle << QStringList{u"startRecording"_s};
        QTest::newRow("recording shows the clock, Pause and End Meeting")
            << MeetingState::recording << QStringList{u"clockGroup"_s, u"clock"_s, u"pause"_s, u"endMeeting"_s};
        QTest::newRow("paused shows Paused instead of the clock, Resume and End Meeting")
            << MeetingState::paused
            << QStringList{u"pausedGroup"_s, u"pausedLabel"_s, u"resume"_s, u"endMeetingPaused"_s};
        QTest::newRow("summarizing shows only the progress note")
            << MeetingState::summarizing << QStringList{u"summarizingIndicator"_s, u"summarizingLabel"_s};
        QTest::newRow("completed shows nothing") << MeetingState::completed << QStringList();
    }

    void controlBarShowsTheRowOfEachState()
    {
        QFETCH(MeetingState, state);
        QFETCH(QStringList, parts);
        MeetingControlBar bar;
        PageDriver::show(&bar, QSize(600, 60));
        bar.setState(MeetingState::summarizing); // from another row, so nothing of it stays behind
        bar.setState(state);
        QCOMPARE(bar.state(), state);
        QCOMPARE(visibleParts(&bar), parts);
        for (QAbstractButton *button : bar.findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(&bar))
                QVERIFY2(!PageDriver::accessibleName(button).isEmpty(), qPrintable(button->objectName()));
        }
        if (state == MeetingState::paused)
            QCOMPARE(bar.findChild<QLabel *>(u"pausedLabel"_s)->text(), u"Paused"_s);
        if (state == MeetingState::summarizing)
            QCOMPARE(bar.findChild<QLabel *>(u"summarizingLabel"_s)->text(), u"Generating meeting summary..."_s);
    }

    void controlBarButtonsAskForTheirActions()
    {
        MeetingControlBar bar;
        PageDriver::show(&bar, QSize(600, 60));
        QSignalSpy start(&bar, &MeetingControlBar::startRequested);
        QSignalSpy pause(&bar, &MeetingControlBar::pauseRequested);
        QSignalSpy resume(&bar, &MeetingControlBar::resumeRequested);
        QSignalSpy end(&bar, &MeetingControlBar::endRequested);
        PageDriver::act(&bar, u"click|startRecording"_s);
        bar.setState(MeetingState::recording);
        PageDriver::act(&bar, u"click|pause"_s);
        PageDriver::act(&bar, u"click|endMeeting"_s);
        bar.setState(MeetingState::paused);
        PageDriver::act(&bar, u"click|resume"_s);
        PageDriver::act(&bar, u"click|endMeetingPaused"_s);
        QCOMPARE(start.size(), 1);
        QCOMPARE(pause.size(), 1);
        QCOMPARE(resume.size(), 1);
        QCOMPARE(end.size(), 2);
        // The bar itself changes nothing: the state it shows is the one it is given.
        QCOMPARE(bar.state(), MeetingState::paused);
    }

    void clockShowsWholeMinutesAndSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("the start") << 0.0 << u"00:00"_s;
        QTest::newRow("a fraction of a second is cut off") << 59.9 << u"00:59"_s;
        QTest::newRow("a whole minute") << 60.0 << u"01:00"_s;
        QTest::newRow("minutes are not wrapped into hours") << 3725.0 << u"62:05"_s;
        QTest::newRow("75 minutes") << 4500.0 << u"75:00"_s;
        QTest::newRow("three-digit minutes") << 6000.0 << u"100:00"_s;
        QTest::newRow("a time that is not a number reads as the start") << qQNaN() << u"00:00"_s;
    }

    void clockShowsWholeMinutesAndSeconds()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        MeetingControlBar bar;
        bar.setState(MeetingState::recording);
        bar.setElapsedTime(seconds);
        QCOMPARE(bar.clockText(), text);
        QCOMPARE(bar.findChild<QLabel *>(u"clock"_s)->text(), text);
    }

    void transcriptRowsShowTimeSpeakerAndText()
    {
        TranscriptListView list({segment(3.2, u"Hello everyone"_s, u"A"_s), segment(65, u"No label here"_s),
                                 segment(70, u"Empty label"_s, u""_s)},
                                false);
        PageDriver::show(&list, QSize(500, 300));
        const TranscriptListModel &model = *list.transcriptModel();
        QCOMPARE(model.rowCount(), 3);
        const auto role = [&](int row, int r) { return model.index(row).data(r); };
        QCOMPARE(role(0, TranscriptListModel::TimeTextRole).toString(), u"00:03"_s);
        QCOMPARE(role(0, TranscriptListModel::SpeakerRole).toString(), u"A:"_s);
        QCOMPARE(role(0, TranscriptListModel::TextRole).toString(), u"Hello everyone"_s);
        QCOMPARE(role(1, TranscriptListModel::TimeTextRole).toString(), u"01:05"_s);
        QVERIFY(!role(1, TranscriptListModel::SpeakerRole).isValid());
        // An empty label still reads ":" and takes no colour of the palette.
        QCOMPARE(role(2, TranscriptListModel::SpeakerRole).toString(), u":"_s);
        QVERIFY(!role(2, TranscriptListModel::SpeakerColorRole).isValid());
        QCOMPARE(role(0, TranscriptListModel::IdRole).toString(),
                 list.segments().first().id.toString(QUuid::WithoutBraces).toUpper());

        // Each row reads as one line to assistive tools.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), u"Transcript"_s);
        QStringList read;
        for (int i = 0; i < face->childCount(); ++i)
            read << face->child(i)->text(QAccessible::Name);
        QCOMPARE(read, (QStringList{u"00:03 A: Hello everyone"_s, u"01:05 No label here"_s, u"01:10 : Empty label"_s}));
    }

    void speakersTakeColoursInOrderOfAppearance()
    {
        QList<TranscriptSegment> list{segment(0, u"b"_s, u"B"_s), segment(1, u"a"_s, u"A"_s),
                                      segment(2, u"b again"_s, u"B"_s), segment(3, u"c"_s, u"C"_s),
                                      segment(4, u"lower b"_s, u"b"_s)};
        for (int i = 0; i < 5; ++i)
            list.append(segment(10 + i, u"more"_s, u"S%1"_s.arg(i)));
        TranscriptListView view(list, false);
        const TranscriptListModel &model = *view.transcriptModel();
        // Blue, green, orange, purple, pink, cyan, indigo, mint, then blue again.
        const QList<QColor> palette{model.speakerColor(u"B"_s).value()};
        QCOMPARE(model.speakerColor(u"A"_s), std::optional<QColor>(QColor(0x2e, 0x9d, 0x4b)));
        QCOMPARE(model.speakerColor(u"C"_s), std::optional<QColor>(QColor(0xf0, 0x8c, 0x1a)));
        QVERIFY(model.speakerColor(u"b"_s) != model.speakerColor(u"B"_s));
        QCOMPARE(model.speakerColor(u"S3"_s), std::optional<QColor>(QColor(0x16, 0xb0, 0x9a)));
        QCOMPARE(model.speakerColor(u"S4"_s), model.speakerColor(u"B"_s));
        QCOMPARE(model.index(2).data(TranscriptListModel::SpeakerColorRole).value<QColor>(), palette.first());
        QCOMPARE(model.speakerColor(u"nobody"_s), std::optional<QColor>());
    }

    void translationsShowOnlyWhenAskedFor()
    {
        const QList<TranscriptSegment> list{segment(0, u"Hallo"_s, std::nullopt, u"Hello"_s), segment(1, u"Tschüss"_s)};
        for (const bool show : {false, true}) {
            TranscriptListView view(list, show);
            const TranscriptListModel &model = *view.transcriptModel();
            QCOMPARE(model.index(0).data(TranscriptListModel::TranslationRole).isValid(), show);
            QVERIFY(!model.index(1).data(TranscriptListModel::TranslationRole).isValid());
            QCOMPARE(model.rowText(0), show ? u"00:00 Hallo\nHello"_s : u"00:00 Hallo"_s);
        }
    }

    void theLiveLineComesAndGoesWithItsText()
    {
        TranscriptListView list(segments(2), false, u"still talking"_s);
        TranscriptListModel &model = *list.transcriptModel();
        QCOMPARE(model.rowCount(), 3);
        const QModelIndex live = model.index(2);
        QVERIFY(live.data(TranscriptListModel::LiveLineRole).toBool());
        QCOMPARE(live.data(TranscriptListModel::IdRole).toString(), u"streaming-line"_s);
        QCOMPARE(live.data(TranscriptListModel::TextRole).toString(), u"still talking"_s);

        // A new segment goes in above the live line.
        list.appendSegment(segment(20, u"finished"_s));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(2).data(TranscriptListModel::TextRole).toString(), u"finished"_s);
        QVERIFY(model.index(3).data(TranscriptListModel::LiveLineRole).toBool());
        list.setCurrentStreamingText(u"still talking, more"_s);
        QCOMPARE(model.index(3).data(TranscriptListModel::TextRole).toString(), u"still talking, more"_s);
        list.setCurrentStreamingText(QString());
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(!model.index(2).data(TranscriptListModel::LiveLineRole).toBool());
        // No segments and no live text: an empty list without a placeholder.
        TranscriptListView empty({}, false);
        QCOMPARE(empty.transcriptModel()->rowCount(), 0);
    }

    void aThousandSegmentsAreAppendedWithoutRebuilding()
    {
        TranscriptListView list({}, false);
        PageDriver::show(&list, QSize(500, 400));
        TranscriptListModel &model = *list.transcriptModel();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        const QList<TranscriptSegment> all = segments(1000);
        // The page hands over the manager's whole list after every change.
        QList<TranscriptSegment> shown;
        list.setSegments(shown);
        shown.append(all.first());
        list.setSegments(shown);
        const QPersistentModelIndex first = model.index(0);
        for (int i = 1; i < 1000; ++i) {
            shown.append(all.at(i));
            list.setSegments(shown);
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(inserted.size(), 1000);
        QCOMPARE(model.rowCount(), 1000);
        QVERIFY(first.isValid());
        QCOMPARE(first.row(), 0);
        QCOMPARE(list.segments(), all);
        // The newest row is in view.
        QTRY_COMPARE(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
        QVERIFY(list.visualRect(model.index(999)).bottom() <= list.viewport()->height());

        // A list that does not continue the shown one replaces the rows.
        list.setSegments(segments(3, 5000));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 3);
    }

    void theNewestContentStaysInViewUnlessTheUserScrolledUp()
    {
        TranscriptListView list(segments(40), false);
        PageDriver::show(&list, QSize(420, 300));
        QScrollBar *bar = list.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // Nothing scrolls when the list first appears.
        QCOMPARE(bar->value(), 0);

        list.appendSegment(segment(500, u"the first change"_s));
        QTRY_COMPARE(bar->value(), bar->maximum());
        list.setCurrentStreamingText(u"someone is speaking and keeps on speaking for quite a while"_s);
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Scrolled up, the reader stays where they are, for segments and live text alike.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QVERIFY(list.userScrolledUp());
        list.appendSegment(segment(510, u"while reading"_s));
        list.setCurrentStreamingText(u"more live words"_s);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);

        // Back at the end, the list follows again.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QVERIFY(!list.userScrolledUp());
        list.appendSegment(segment(520, u"followed again"_s));
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(list.visualRect(list.transcriptModel()->index(list.transcriptModel()->rowCount() - 1)).bottom() <=
                list.viewport()->height());
        // An emptied live line scrolls nothing.
        const int middle = bar->maximum() / 2;
        bar->setValue(middle);
        list.setCurrentStreamingText(QString());
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), middle);
    }

    void copyTakesTheSelectedRowsInOrder()
    {
        TranscriptListView list({segment(1, u"one"_s, u"A"_s), segment(2, u"two"_s), segment(63, u"three"_s, u"B"_s)},
                                false);
        PageDriver::show(&list, QSize(400, 300));
        QItemSelection selection;
        selection.select(list.model()->index(2, 0), list.model()->index(2, 0));
        selection.select(list.model()->index(0, 0), list.model()->index(0, 0));
        list.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        QGuiApplication::clipboard()->setText(u"before"_s);
        list.setFocus();
        QTest::keySequence(&list, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"00:01 A: one\n01:03 B: three"_s);
    }

    void summaryShowsOnlyTheListsThatHaveItems_data()
    {
        QTest::addColumn<QStringList>("keyPoints");
        QTest::addColumn<QStringList>("decisions");
        QTest::addColumn<QStringList>("actionItems");
        QTest::addColumn<QStringList>("parts");
        const QStringList head{u"summaryHeader"_s, u"divider"_s};
        const QStringList tail{u"divider"_s, u"fullTranscriptToggle"_s, u"fullTranscript"_s};
        QTest::newRow("all three lists") << minutes().keyPoints << minutes().decisions << minutes().actionItems
                                         << head + QStringList{u"keyPoints"_s, u"decisions"_s, u"actionItems"_s} + tail;
        QTest::newRow("a plain summary has two dividers in a row")
            << QStringList() << QStringList() << QStringList() << head + tail;
        QTest::newRow("decisions only") << QStringList() << QStringList{u"Go"_s} << QStringList()
                                        << head + QStringList{u"decisions"_s} + tail;
    }

    void summaryShowsOnlyTheListsThatHaveItems()
    {
        QFETCH(QStringList, keyPoints);
        QFETCH(QStringList, decisions);
        QFETCH(QStringList, actionItems);
        QFETCH(QStringList, parts);
        MeetingSummary summary = minutes();
        summary.keyPoints = keyPoints;
        summary.decisions = decisions;
        summary.actionItems = actionItems;
        MeetingSummaryView view(summary);
        PageDriver::show(&view, QSize(600, 700));
        QCOMPARE(summaryParts(view), parts);
        // Each section reads as a group named by its header, then its items in order.
        const QList<std::pair<QString, QStringList>> sections{
            {u"keyPoints"_s, keyPoints}, {u"decisions"_s, decisions}, {u"actionItems"_s, actionItems}};
        for (const auto &[name, items] : sections) {
            auto *section = view.findChild<QWidget *>(name);
            if (!section)
                continue;
            QStringList shown;
            for (QLabel *label : section->findChildren<QLabel *>(u"item"_s))
                shown << label->text();
            QCOMPARE(shown, items);
            QCOMPARE(PageDriver::accessibleName(section), section->findChild<QLabel *>(u"sectionTitle"_s)->text());
        }
        if (parts.contains(u"actionItems"_s))
            Screenshot::save(&view, u"meeting-summary-view"_s);
    }

    void summaryHeaderWritesDateAndDuration_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("dateLine");
        QTest::newRow("62 minutes, no hours") << u"Planning"_s << 3725.4 << u"2025-03-14 09:05 | 62m 5s"_s;
        QTest::newRow("under a minute") << u"Planning"_s << 59.9 << u"2025-03-14 09:05 | 0m 59s"_s;
        QTest::newRow("a whole hour") << u"Planning"_s << 3600.0 << u"2025-03-14 09:05 | 60m 0s"_s;
        QTest::newRow("an empty title keeps the date line") << QString() << 125.7 << u"2025-03-14 09:05 | 2m 5s"_s;
    }

    void summaryHeaderWritesDateAndDuration()
    {
        QFETCH(QString, title);
        QFETCH(double, duration);
        QFETCH(QString, dateLine);
        MeetingSummary summary = minutes();
        summary.title = title;
        summary.duration = duration;
        MeetingSummaryView view(summary);
        QCOMPARE(view.findChild<QLabel *>(u"summaryTitle"_s)->text(), title);
        QCOMPARE(view.findChild<QLabel *>(u"summaryDate"_s)->text(), dateLine);
    }

    void theFullTranscriptStartsFoldedAndCanBeSelected()
    {
        MeetingSummaryView view(minutes());
        PageDriver::show(&view, QSize(600, 700));
        auto *toggle = view.findChild<QToolButton *>(u"fullTranscriptToggle"_s);
        auto *transcript = view.findChild<QLabel *>(u"fullTranscript"_s);
        QCOMPARE(PageDriver::accessibleName(toggle), u"Full Transcript"_s);
        QVERIFY(!view.showsFullTranscript());
        QVERIFY(!transcript->isVisibleTo(&view));
        toggle->click();
        QVERIFY(view.showsFullTranscript());
        QVERIFY(transcript->isVisibleTo(&view));
        QCOMPARE(transcript->text(), minutes().fullTranscript);
        QVERIFY(transcript->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(!(transcript->textInteractionFlags() & Qt::TextEditable));
        Screenshot::save(&view, u"meeting-summary-view-unfolded"_s);
        toggle->click();
        QVERIFY(!transcript->isVisibleTo(&view));
    }
};

MQ_TEST_MAIN(TestMeetingViews)
#include "tst_meetingviews.moc"
