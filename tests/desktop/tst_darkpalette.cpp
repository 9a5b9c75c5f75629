// The settings pages and the setup wizard under a dark desktop palette (GTK's dark theme
// through Qt's gtk3 platform theme) and under the style's own light one: every control keeps a
// visible edge on the section backgrounds, shows the keyboard focus, text on tinted buttons
// stays readable, and a chosen segment stands out from the others.
#include "Screenshot.h"
#include "TempHome.h"

#include "foundation/Settings.h"
#include "models/DictionaryEntry.h"
#include "polish/DictionaryManager.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/common/SymbolIcon.h"
#include "ui/main/ControlEdgeStyle.h"
#include "ui/main/pages/DictionaryPageView.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/LogsPageView.h"
#include "ui/main/pages/TermRow.h"
#include "ui/meeting/BusyNote.h"
#include "ui/meeting/MeetingControlBar.h"
#include "ui/meeting/MeetingStyle.h"
#include "ui/meeting/MeetingSummaryView.h"
#include "ui/meeting/SegmentedPicker.h"
#include "ui/meeting/TranscriptListView.h"
#include "ui/onboarding/steps/APIKeyStepView.h"
#include "ui/onboarding/steps/PressAndHoldButton.h"
#include "ui/onboarding/steps/ProviderStepView.h"
#include "ui/onboarding/steps/StepParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QColor pixel(const QImage &image, const QPoint &at)
{
    return image.pixelColor(at);
}

/// The strongest contrast between the pixels on the outline of `rect` (one pixel in from it,
/// either side) and `background`.
double edgeContrast(const QImage &image, const QRect &rect, const QColor &background)
{
    double best = 1;
    const auto look = [&](int x, int y) {
        if (image.rect().contains(x, y))
            best = std::max(best, PageStyle::contrastRatio(pixel(image, {x, y}), background));
    };
    for (int inset = 0; inset <= 1; ++inset) {
        const QRect ring = rect.adjusted(inset, inset, -inset, -inset);
        for (int x = ring.left() + 2; x <= ring.right() - 2; ++x) {
            look(x, ring.top());
            look(x, ring.bottom());
        }
        for (int y = ring.top() + 2; y <= ring.bottom() - 2; ++y) {
            look(ring.left(), y);
            look(ring.right(), y);
        }
    }
    return best;
}

/// The weakest contrast between white text and the fill of the button, read down its left
/// padding, where only fill is drawn.
double fillContrast(QPushButton *button)
{
    const QImage image = button->grab().toImage();
    double worst = 21;
    const int x = 6;
    for (int y = image.height() / 4; y <= image.height() * 3 / 4; ++y)
        worst = std::min(worst, PageStyle::contrastRatio(Qt::white, pixel(image, {x, y})));
    return worst;
}

/// How completely the pixels that changed by 3:1 or more between `before` and `after` surround
/// the box they span: the smallest share, over its four sides, of the positions along the side
/// with such a pixel within three pixels of it. Zero when they span less than 8 x 8 pixels.
double ringCoverage(const QImage &before, const QImage &after, QRect *spanned)
{
    const int width = std::min(before.width(), after.width());
    const int height = std::min(before.height(), after.height());
    std::vector<bool> changed(size_t(width) * size_t(height));
    QRect box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (PageStyle::contrastRatio(pixel(before, {x, y}), pixel(after, {x, y})) >= 3.0) {
                changed[size_t(y) * size_t(width) + size_t(x)] = true;
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    *spanned = box;
    if (box.width() < 8 || box.height() < 8)
        return 0;
    const auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && changed[size_t(y) * size_t(width) + size_t(x)];
    };
    // Along a side, a position counts when a changed pixel lies within three pixels inwards.
    const auto side = [&](bool horizontal, int fixed, int inwards) {
        const int from = (horizontal ? box.left() : box.top()) + 3;
        const int to = (horizontal ? box.right() : box.bottom()) - 3;
        int covered = 0;
        for (int along = from; along <= to; ++along) {
            bool found = false;
            for (int depth = 0; depth < 3 && !found; ++depth) {
                const int across = fixed + inwards * depth;
                found = horizontal ? at(along, across) : at(across, along);
            }
            covered += found ? 1 : 0;
        }
        return to >= from ? double(covered) / (to - from + 1) : 0.0;
    };
    return std::min({side(true, box.top(), 1), side(true, box.bottom(), -1), side(false, box.left(), 1),
                     side(false, box.right(), -1)});
}

/// The colour a button is filled with: the commonest pixel down its left padding.
QColor fillOf(const QImage &image)
{
    QMap<QRgb, int> counts;
    for (int y = image.height() / 4; y <= image.height() * 3 / 4; ++y)
        ++counts[image.pixel(4, y)];
    QRgb commonest = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    }
    return QColor(commonest);
}

} // namespace

class TestDarkPalette : public QObject
{
    Q_OBJECT

    void usePalette(const QString &which)
    {
        if (which == u"dark"_s) {
            QApplication::setPalette(m_desktopPalette);
            return;
        }
        // The style's light colours, as on a desktop without a theme (its standard palette is
        // the desktop's here). Every colour set, so that none of the dark ones shows through.
        QPalette light(QColor(0xef, 0xef, 0xef));
        light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
        light.setColor(QPalette::HighlightedText, Qt::white);
        light.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
        light.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
        light.setColor(QPalette::ToolTipText, Qt::black);
        light.setColor(QPalette::Link, QColor(0x00, 0x00, 0xff));
        light.setColor(QPalette::LinkVisited, QColor(0xff, 0x00, 0xff));
        light.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
        QApplication::setPalette(light);
    }

    QPalette m_desktopPalette;

    /// The control named `name`, built as the app builds it into `host` (whose layout is
    /// `layout`); the widget that is to take the keyboard.
    static QWidget *buildControl(const QString &name, QWidget *host, QVBoxLayout *layout)
    {
        const auto inSection = [&](QWidget *control) {
            auto *section = new FormSection(u"Section"_s, host);
            section->addRow(control);
            layout->addWidget(section);
            return control;
        };
        if (name == u"wizard's waiting note"_s) {
            QWidget *waiting = StepParts::waitingColumn(u"waiting"_s, u"Waiting for permission..."_s, host);
            layout->addWidget(waiting, 0, Qt::AlignHCenter);
            return waiting;
        }
        if (name.startsWith(u"wizard"_s)) {
            auto *step = new APIKeyStepView(host);
            layout->addWidget(step);
            return step->findChild<QWidget *>(name == u"wizard's Set up later"_s ? u"setUpLater"_s : u"getAPIKey"_s);
        }
        if (name == u"wizard bar's Done"_s) {
            QPushButton *done = StepParts::prominentButton(u"done"_s, u"Done"_s, host);
            layout->addWidget(done, 0, Qt::AlignRight);
            return done;
        }
        if (name == u"red button"_s) {
            auto *start = new QPushButton(u"Start Recording"_s, host);
            PageStyle::tintButton(start, PageStyle::red());
            layout->addWidget(start, 0, Qt::AlignHCenter);
            return start;
        }
        if (name == u"meeting's Transcribe again"_s) {
            QPushButton *again = MeetingStyle::button(u"Transcribe again"_s, u"waveform"_s, u"transcribeAgain"_s, host);
            layout->addWidget(again, 0, Qt::AlignLeft);
            return again;
        }
        if (name.startsWith(u"meeting summary"_s)) {
            MeetingSummary summary;
            summary.title = u"Roadmap review"_s;
            summary.date = QDateTime(QDate(2025, 3, 14), QTime(9, 5));
            summary.duration = 1843;
            summary.keyPoints = {u"The beta ships in May"_s};
            summary.fullTranscript = u"[00:00] Good morning, everyone"_s;
            auto *view = new MeetingSummaryView(summary, host);
            layout->addWidget(view, 1);
            return name == u"meeting summary"_s ? view : view->findChild<QWidget *>(u"fullTranscriptToggle"_s);
        }
        if (name == u"meeting's Transcribing again note"_s) {
            auto *note = new BusyNote(u"Transcribing again…"_s, host);
            layout->addWidget(note, 0, Qt::AlignLeft);
            return note;
        }
        if (name == u"meeting controls while the summary is made"_s) {
            auto *bar = new MeetingControlBar(host);
            bar->setState(MeetingState::summarizing);
            layout->addWidget(bar);
            return bar;
        }
        if (name == u"meeting transcript"_s) {
            auto *list = new TranscriptListView(
                {TranscriptSegment(2.4, 6, u"Good morning, everyone."_s, std::nullopt, u"en"_s, u"A"_s),
                 TranscriptSegment(6.8, 11, u"Let's start with the roadmap."_s, std::nullopt, u"en"_s, u"B"_s)},
                false, QString(), host);
            layout->addWidget(list, 1);
            return list;
        }
        if (name == u"logs page's text"_s) {
            auto *page = new LogsPageView(host);
            layout->addWidget(page, 1);
            return page->findChild<QWidget *>(u"logContents"_s);
        }
        if (name == u"switch"_s)
            return inSection(new QCheckBox(u"Text polishing"_s));
        if (name == u"provider step's radio button"_s) {
            auto *step = new ProviderStepView(host);
            layout->addWidget(step);
            return step->findChild<QWidget *>(u"provider-deepseek"_s);
        }
        if (name == u"text field"_s)
            return inSection(new QLineEdit(u"Kubernetes"_s));
        if (name == u"drop-down"_s) {
            QComboBox *picker = PageStyle::picker(u"hotkey"_s, u"Hold-to-record key"_s);
            picker->addItem(u"⌃ Control"_s);
            return inSection(picker);
        }
        if (name.startsWith(u"dictionary"_s)) {
            auto *row = new TermRow(DictionaryEntry{QUuid::createUuid(), u"Kubernetes"_s, u"koo-ber-net-ees"_s});
            row->setSelected(name.contains(u"selected"_s));
            inSection(row);
            return name.contains(u"delete"_s) ? row->findChild<QWidget *>(u"delete"_s) : row;
        }
        if (name.startsWith(u"segment"_s)) {
            auto *picker = new SegmentedPicker(
                u"Source"_s, {{u"mic"_s, u"Microphone"_s, u"mic.fill"_s}, {u"system"_s, u"System Audio"_s, {}}}, host);
            picker->setCurrent(u"mic"_s);
            layout->addWidget(picker);
            return picker->findChild<QWidget *>(name.contains(u"unchosen"_s) ? u"source-system"_s : u"source-mic"_s);
        }
        if (name == u"sidebar page"_s) {
            auto *sidebar = new QTreeWidget(host);
            sidebar->setHeaderHidden(true);
            sidebar->setRootIsDecorated(false);
            auto *header = new QTreeWidgetItem(sidebar, {u"Features"_s});
            header->setFlags(Qt::ItemIsEnabled);
            for (const QString &page : {u"Modes"_s, u"Meeting"_s, u"Dictionary"_s})
                new QTreeWidgetItem(header, {page});
            sidebar->expandAll();
            sidebar->setCurrentItem(header->child(1));
            layout->addWidget(sidebar);
            return sidebar;
        }
        if (name == u"record control"_s) {
            auto *record = new PressAndHoldButton(host);
            record->setIconSize(QSize(64, 64));
            record->setIcon(
                SymbolIcon::drawn(u"mic.circle.fill"_s, QApplication::palette().color(QPalette::Highlight)));
            layout->addWidget(record, 0, Qt::AlignHCenter);
            return record;
        }
        auto *log = new QPlainTextEdit(u"[2025-01-01 10:00:00] [INFO] [Murmelquill] App launched"_s, host);
        log->setReadOnly(true);
        layout->addWidget(log);
        return log;
    }

    /// Images of `control`, built as buildControl() builds it in a host where another field
    /// holds the keyboard, with `margin` pixels around it, before and after it takes the
    /// keyboard; the host is saved as `shot` with the control focused.
    static bool grabFocusChange(const QString &control, int margin, const QString &shot, QImage *before, QImage *after)
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        // Holds the keyboard while the control does not.
        auto *elsewhere = new QLineEdit(&host);
        layout->addWidget(elsewhere);
        QWidget *subject = buildControl(control, &host, layout);
        if (!subject)
            return false;
        layout->addStretch();
        host.resize(520, 440);
        host.show();
        if (!QTest::qWaitForWindowActive(&host))
            return false;
        elsewhere->setFocus(Qt::OtherFocusReason);
        if (!QTest::qWaitFor([&] { return elsewhere->hasFocus(); }))
            return false;
        const QRect area =
            QRect(subject->mapTo(&host, QPoint()), subject->size()).adjusted(-margin, -margin, margin, margin);
        *before = host.grab(area).toImage();
        subject->setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return subject->hasFocus(); }))
            return false;
        *after = host.grab(area).toImage();
        Screenshot::save(&host, shot);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        m_desktopPalette = QApplication::palette();
        usePalette(u"light"_s);
        QVERIFY2(QApplication::palette().color(QPalette::Window).lightness() > 150, "the light palette is not light");
        usePalette(u"dark"_s);
        // GTK's dark theme reached Qt: a dark window behind light text.
        QVERIFY2(m_desktopPalette.color(QPalette::Window).lightness() < 100,
                 "the gtk3 platform theme is missing (Debian: qt6-gtk-platformtheme)");
        QVERIFY(m_desktopPalette.color(QPalette::WindowText).lightness() > 150);
    }

    void everyControlKeepsAVisibleEdge_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("control");
        for (const QString &palette : {u"dark"_s, u"light"_s}) {
            for (const QString &control :
                 {u"unchecked check box"_s, u"radio button"_s, u"text field"_s, u"drop-down"_s, u"button"_s})
                QTest::newRow(qPrintable(palette + u": "_s + control)) << palette << control;
        }
    }

    void everyControlKeepsAVisibleEdge()
    {
        QFETCH(QString, palette);
        QFETCH(QString, control);
        usePalette(palette);
        FormSection section(u"Section"_s);
        QWidget *widget = nullptr;
        std::optional<QStyle::SubElement> indicator;
        if (control == u"unchecked check box"_s) {
            widget = new QCheckBox(u"Text polishing"_s);
            indicator = QStyle::SE_CheckBoxIndicator;
        } else if (control == u"radio button"_s) {
            widget = new QRadioButton(u"OpenAI"_s);
            indicator = QStyle::SE_RadioButtonIndicator;
        } else if (control == u"text field"_s) {
            widget = new QLineEdit;
        } else if (control == u"drop-down"_s) {
            auto *combo = new QComboBox;
            combo->addItem(u"OpenAI"_s);
            widget = combo;
        } else {
            widget = new QPushButton(u"Fetch Models"_s);
        }
        section.addRow(widget);
        section.resize(400, 120);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QRect edge = widget->rect(); // in the widget, once laid out
        if (indicator) {
            QStyleOptionButton option;
            option.initFrom(widget);
            edge = widget->style()->subElementRect(*indicator, &option, widget);
        }
        const QImage image = section.grab().toImage();
        const QRect inSection(widget->mapTo(&section, edge.topLeft()), edge.size());
        // The section's box, beside the control.
        const QColor background = section.palette().color(QPalette::Base);
        const double contrast = edgeContrast(image, inSection, background);
        if (control == u"unchecked check box"_s)
            Screenshot::save(&section, u"palette-"_s + palette + u"-checkbox"_s);
        QVERIFY2(contrast >= 3.0, qPrintable(u"edge contrast %1:1 at %2,%3 %4x%5"_s.arg(contrast, 0, 'f', 2)
                                                 .arg(inSection.x())
                                                 .arg(inSection.y())
                                                 .arg(inSection.width())
                                                 .arg(inSection.height())));
    }

    void textOnTintedButtonsReads_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("button");
        for (const QString &palette : {u"dark"_s, u"light"_s}) {
            for (const QString &button : {u"prominent"_s, u"saved"_s, u"red"_s})
                QTest::newRow(qPrintable(palette + u": "_s + button)) << palette << button;
        }
    }

    void textOnTintedButtonsReads()
    {
        QFETCH(QString, palette);
        QFETCH(QString, button);
        usePalette(palette);
        QPushButton pushButton(u"Start Recording"_s);
        if (button == u"prominent"_s)
            PageStyle::makeProminent(&pushButton);
        else if (button == u"saved"_s)
            PageStyle::tintButton(&pushButton, PageStyle::green());
        else
            PageStyle::tintButton(&pushButton, PageStyle::red());
        pushButton.resize(180, 32);
        pushButton.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pushButton));
        const double contrast = fillContrast(&pushButton);
        QVERIFY2(contrast >= 4.5, qPrintable(u"text contrast %1:1"_s.arg(contrast, 0, 'f', 2)));
    }

    void everyControlShowsTheKeyboardFocus_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("control");
        for (const QString &palette : {u"dark"_s, u"light"_s}) {
            for (const QString &control : {u"wizard's Set up later"_s,
                                           u"wizard's Get API Key"_s,
                                           u"wizard bar's Done"_s,
                                           u"red button"_s,
                                           u"meeting's Transcribe again"_s,
                                           u"switch"_s,
                                           u"provider step's radio button"_s,
                                           u"text field"_s,
                                           u"drop-down"_s,
                                           u"dictionary row"_s,
                                           u"dictionary row, selected"_s,
                                           u"dictionary row's delete button"_s,
                                           u"segment, unchosen"_s,
                                           u"segment, chosen"_s,
                                           u"sidebar page"_s,
                                           u"record control"_s,
                                           u"log text"_s,
                                           u"logs page's text"_s,
                                           u"meeting summary"_s,
                                           u"meeting summary's Full Transcript"_s,
                                           u"meeting's Transcribing again note"_s,
                                           u"meeting controls while the summary is made"_s,
                                           u"meeting transcript"_s,
                                           u"wizard's waiting note"_s})
                QTest::newRow(qPrintable(palette + u": "_s + control)) << palette << control;
        }
    }

    void everyControlShowsTheKeyboardFocus()
    {
        QFETCH(QString, palette);
        QFETCH(QString, control);
        usePalette(palette);
        QImage before;
        QImage after;
        QVERIFY(grabFocusChange(
            control, 0, u"focus-%1-%2"_s.arg(palette, QString(control).replace(u' ', u'-').remove(u'\'').remove(u',')),
            &before, &after));

        // A ring of pixels that changed by 3:1 or more runs all around the focused control.
        QRect ring;
        const double coverage = ringCoverage(before, after, &ring);
        QVERIFY2(coverage >= 0.9,
                 qPrintable(u"the 3:1 change covers %1 of the sides of %2,%3 %4x%5 in %6x%7"_s.arg(coverage, 0, 'f', 2)
                                .arg(ring.x())
                                .arg(ring.y())
                                .arg(ring.width())
                                .arg(ring.height())
                                .arg(after.width())
                                .arg(after.height())));
    }

    // The ring on the chosen, focused segment (the Meeting page's Microphone / System Audio)
    // stands out 3:1 from what borders it on either side, across each of the segment's sides:
    // a ring that only differs from the fill it covers can still vanish into the page beside it.
    void theChosenSegmentsFocusRingStandsOutFromWhatBordersIt_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::newRow("dark") << u"dark"_s;
        QTest::newRow("light") << u"light"_s;
    }

    void theChosenSegmentsFocusRingStandsOutFromWhatBordersIt()
    {
        QFETCH(QString, palette);
        usePalette(palette);
        // The segment and two pixels around it.
        QImage before;
        QImage after;
        QVERIFY(
            grabFocusChange(u"segment, chosen"_s, 2, u"focus-%1-segment-chosen-ring"_s.arg(palette), &before, &after));

        // Inwards from outside each side, at a quarter, half and three quarters of its length:
        // the pixels the focus changed form the ring; the pixel outside it and the one inside it
        // must each differ 3:1 from the ring's own next to them.
        const QRect segment = after.rect().adjusted(2, 2, -2, -2);
        const int depth = 8;
        QStringList weak;
        for (const QString &side : {u"top"_s, u"bottom"_s, u"left"_s, u"right"_s}) {
            for (const double share : {0.25, 0.5, 0.75}) {
                std::vector<QPoint> line;
                for (int step = -2; step < depth; ++step) {
                    if (side == u"top"_s)
                        line.emplace_back(segment.left() + int(segment.width() * share), segment.top() + step);
                    else if (side == u"bottom"_s)
                        line.emplace_back(segment.left() + int(segment.width() * share), segment.bottom() - step);
                    else if (side == u"left"_s)
                        line.emplace_back(segment.left() + step, segment.top() + int(segment.height() * share));
                    else
                        line.emplace_back(segment.right() - step, segment.top() + int(segment.height() * share));
                }
                std::optional<size_t> first;
                size_t last = 0;
                for (size_t i = 0; i < line.size(); ++i) {
                    if (PageStyle::contrastRatio(pixel(before, line[i]), pixel(after, line[i])) >= 1.5) {
                        first = first.value_or(i);
                        last = i;
                    }
                }
                const QString where = u"%1 at %2"_s.arg(side).arg(share);
                if (!first || *first == 0 || last + 1 >= line.size()) {
                    weak << where + u": no ring found inside the segment's edge"_s;
                    continue;
                }
                const double outside =
                    PageStyle::contrastRatio(pixel(after, line[*first]), pixel(after, line[*first - 1]));
                const double inside = PageStyle::contrastRatio(pixel(after, line[last]), pixel(after, line[last + 1]));
                if (outside < 3.0 || inside < 3.0)
                    weak << u"%1: ring %2 beside %3 outside (%4:1) and %5 inside (%6:1)"_s.arg(
                        where, pixel(after, line[*first]).name(), pixel(after, line[*first - 1]).name(),
                        QString::number(outside, 'f', 2), pixel(after, line[last + 1]).name(),
                        QString::number(inside, 'f', 2));
            }
        }
        QVERIFY2(weak.isEmpty(), qPrintable(weak.join(u"; "_s)));
    }

    void theChosenSegmentStandsOut_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<bool>("enabled");
        for (const QString &palette : {u"dark"_s, u"light"_s}) {
            QTest::newRow(qPrintable(palette + u": a choice to make"_s)) << palette << true;
            QTest::newRow(qPrintable(palette + u": fixed while a meeting runs"_s)) << palette << false;
        }
    }

    void theChosenSegmentStandsOut()
    {
        QFETCH(QString, palette);
        QFETCH(bool, enabled);
        usePalette(palette);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        SegmentedPicker picker(u"Mode"_s, {{u"batch"_s, u"Accurate + Speakers"_s, {}}, {u"realtime"_s, u"Live"_s, {}}},
                               &host);
        layout->addWidget(&picker);
        picker.setCurrent(u"realtime"_s);
        picker.setCurrent(u"batch"_s);
        picker.setEnabled(enabled);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *chosen = picker.findChild<QToolButton *>(u"mode-batch"_s);
        auto *other = picker.findChild<QToolButton *>(u"mode-realtime"_s);
        QVERIFY(chosen->isChecked() && !other->isChecked());
        const auto grab = [&host](QWidget *button) {
            return host.grab(QRect(button->mapTo(&host, QPoint()), button->size())).toImage();
        };
        const QColor chosenFill = fillOf(grab(chosen));
        const QColor otherFill = fillOf(grab(other));
        Screenshot::save(&host, u"segments-%1-%2"_s.arg(palette, enabled ? u"enabled"_s : u"disabled"_s));
        const double apart = PageStyle::contrastRatio(chosenFill, otherFill);
        QVERIFY2(apart >= 3.0, qPrintable(u"chosen %1 and unchosen %2 differ %3:1"_s.arg(
                                   chosenFill.name(), otherFill.name(), QString::number(apart, 'f', 2))));
        // Its title reads on the fill.
        const QColor text =
            chosen->palette().color(chosen->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        QVERIFY2(PageStyle::contrastRatio(text, chosenFill) >= 4.5,
                 qPrintable(text.name() + u" on "_s + chosenFill.name()));
    }

    void cleanupTestCase() { QApplication::setPalette(m_desktopPalette); }
};

int main(int argc, char **argv)
{
    // The desktop's dark theme, read through the gtk3 platform theme before Qt starts.
    qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
    qputenv("GTK_THEME", "Adwaita:dark");
    TempHome home;
    QApplication app(argc, argv);
    // As the app does.
    QApplication::setStyle(new ControlEdgeStyle);
    TestDarkPalette test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_darkpalette.moc"
