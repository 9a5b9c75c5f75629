// The settings pages under a dark desktop palette (GTK's dark theme through Qt's gtk3 platform
// theme) and under the style's own light one: every control keeps a visible edge on the
// section backgrounds, and text on tinted buttons stays readable.
#include "Screenshot.h"
#include "TempHome.h"

#include "ui/common/PageStyle.h"
#include "ui/common/SaveKeyButton.h"
#include "ui/main/ControlEdgeStyle.h"
#include "ui/main/pages/FormSection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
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

} // namespace

class TestDarkPalette : public QObject
{
    Q_OBJECT

    void usePalette(const QString &which)
    {
        if (which == u"dark"_s)
            QApplication::setPalette(m_desktopPalette);
        else
            QApplication::setPalette(QApplication::style()->standardPalette());
    }

    QPalette m_desktopPalette;

private Q_SLOTS:
    void initTestCase()
    {
        m_desktopPalette = QApplication::palette();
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
