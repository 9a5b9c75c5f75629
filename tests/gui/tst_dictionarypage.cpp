#include "TestMain.h"

#include "PageDriver.h"
#include "Screenshot.h"
#include "foundation/Settings.h"
#include "polish/DictionaryManager.h"
#include "ui/common/ButtonKeys.h"
#include "ui/main/pages/DictionaryPageView.h"
#include "ui/main/pages/EditEntrySheet.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/TermRow.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

/// The rows as shown: the term, and " / " plus the hint line when one is shown.
QStringList rows(DictionaryPageView &page)
{
    QStringList lines;
    if (!page.findChild<QWidget *>(u"terms"_s)->isVisibleTo(&page))
        return lines;
    for (TermRow *row : page.rows()) {
        QString line = row->findChild<QLabel *>(u"termText"_s)->text();
        if (auto *hint = row->findChild<QLabel *>(u"pronunciationText"_s))
            line += u" / "_s + hint->text();
        lines.append(line);
    }
    return lines;
}

TermRow *row(DictionaryPageView &page, int index)
{
    return page.rows().at(index);
}

QString header(DictionaryPageView &page)
{
    for (FormSection *section : page.findChildren<FormSection *>()) {
        if (section->header().startsWith(u"Terms"_s))
            return section->header();
    }
    return {};
}

} // namespace

class TestDictionaryPage : public QObject
{
    Q_OBJECT
    std::unique_ptr<DictionaryManager> m_dictionary;
    std::unique_ptr<DictionaryPageView> m_page;

    DictionaryPageView &openPage()
    {
        m_page = std::make_unique<DictionaryPageView>(*m_dictionary);
        PageDriver::show(m_page.get(), QSize(620, 560));
        return *m_page;
    }

    void add(DictionaryPageView &page, const QString &term, const QString &hint)
    {
        PageDriver::act(&page, u"type|newTerm|"_s + term);
        PageDriver::act(&page, u"type|newPronunciation|"_s + hint);
        PageDriver::act(&page, u"click|addEntry"_s);
        QCoreApplication::processEvents();
    }

    /// The stored list as a fresh start reads it.
    static QStringList storedTerms()
    {
        QStringList terms;
        for (const DictionaryEntry &entry : DictionaryManager().entries())
            terms.append(entry.term + u'|' + entry.pronunciation);
        return terms;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        // As the app does.
        ButtonKeys::install();
    }

    void init()
    {
        Settings::remove(u"personalDictionary"_s);
        m_dictionary = std::make_unique<DictionaryManager>();
    }

    void cleanup() { m_page.reset(); }

    void anEmptyListShowsItsHint()
    {
        const QVariantMap before = PageDriver::storedSettings();
        DictionaryPageView &page = openPage();
        QCOMPARE(header(page), u"Terms (0)"_s);
        QVERIFY(PageDriver::shown(&page, u"emptyText"_s));
        QVERIFY(!PageDriver::shown(&page, u"terms"_s));
        QVERIFY(!PageDriver::shown(&page, u"clearAll"_s));
        QVERIFY(!page.findChild<QPushButton *>(u"addEntry"_s)->isEnabled());
        Screenshot::save(&page, u"page-dictionary-empty"_s);
        m_page.reset();
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
    }

    void addingTrimsBlanksAndTabs_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("stored"); // term|hint
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("a term of only blanks and tabs keeps Add disabled")
            << u" \t  "_s << u"hint"_s << QStringList{} << QStringList{};
        QTest::newRow("blanks around the term and an all-blank hint: one line")
            << u"  Kubernetes\t"_s << u"   "_s << QStringList{u"Kubernetes|"_s} << QStringList{u"Kubernetes"_s};
        QTest::newRow("no-break and ideographic spaces count as blanks")
            << u"\u00a0Kafka\u3000"_s << u" \u2009kaf-ka "_s << QStringList{u"Kafka|kaf-ka"_s}
            << QStringList{u"Kafka / kaf-ka"_s};
        QTest::newRow("inner blanks stay")
            << u"Visual Studio Code"_s << QString() << QStringList{u"Visual Studio Code|"_s}
            << QStringList{u"Visual Studio Code"_s};
    }

    void addingTrimsBlanksAndTabs()
    {
        QFETCH(QString, term);
        QFETCH(QString, hint);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        DictionaryPageView &page = openPage();
        PageDriver::act(&page, u"type|newTerm|"_s + term);
        PageDriver::act(&page, u"type|newPronunciation|"_s + hint);
        auto *addButton = page.findChild<QPushButton *>(u"addEntry"_s);
        QCOMPARE(addButton->isEnabled(), !stored.isEmpty());
        page.addEntry(); // what the disabled button would have done: nothing for an empty term
        QCoreApplication::processEvents();
        QCOMPARE(storedTerms(), stored);
        QCOMPARE(rows(page), shown);
        QCOMPARE(header(page), u"Terms (%1)"_s.arg(stored.size()));
        if (!stored.isEmpty()) {
            QCOMPARE(page.findChild<QLineEdit *>(u"newTerm"_s)->text(), QString());
            QCOMPARE(page.findChild<QLineEdit *>(u"newPronunciation"_s)->text(), QString());
            QVERIFY(!addButton->isEnabled());
        }
    }

    void theSameTermTwiceGivesTwoEntries()
    {
        DictionaryPageView &page = openPage();
        add(page, u"Rust"_s, QString());
        add(page, u"Rust"_s, u"rast"_s);
        QCOMPARE(rows(page), (QStringList{u"Rust"_s, u"Rust / rast"_s}));
        const QList<DictionaryEntry> entries = m_dictionary->entries();
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries.at(0).id != entries.at(1).id);
        QVERIFY(PageDriver::shown(&page, u"clearAll"_s));
        Screenshot::save(&page, u"page-dictionary-terms"_s);
    }

    void editingInTheSheet()
    {
        DictionaryPageView &page = openPage();
        add(page, u"Kubernetes"_s, u"koo-ber-net-ees"_s);
        add(page, u"Helm"_s, QString());
        const QStringList before = storedTerms();

        // Cancel after editing changes nothing.
        row(page, 0)->findChild<QToolButton *>(u"edit"_s)->click();
        QPointer<EditEntrySheet> sheet = page.editSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->findChild<QLineEdit *>(u"term"_s)->text(), u"Kubernetes"_s);
        PageDriver::act(sheet, u"type|term|K8s"_s);
        QCOMPARE(storedTerms(), before);
        Screenshot::save(sheet, u"page-dictionary-edit-sheet"_s);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        QCOMPARE(storedTerms(), before);

        // A term of only blanks cannot be saved.
        row(page, 1)->findChild<QToolButton *>(u"edit"_s)->click();
        sheet = page.editSheet();
        PageDriver::act(sheet, u"type|term|  \t"_s);
        QVERIFY(!sheet->findChild<QPushButton *>(u"save"_s)->isEnabled());

        // Save keeps the text exactly as edited; an all-blank hint is a hint.
        PageDriver::act(sheet, u"type|term|  Helm 3 "_s);
        PageDriver::act(sheet, u"type|pronunciation|   "_s);
        QTest::keyClick(sheet->findChild<QLineEdit *>(u"pronunciation"_s), Qt::Key_Return);
        QTRY_VERIFY(!sheet);
        QCoreApplication::processEvents();
        QCOMPARE(storedTerms(), (QStringList{before.first(), u"  Helm 3 |   "_s}));
        QCOMPARE(rows(page).last(), u"  Helm 3  /    "_s);
        QCOMPARE(m_dictionary->entries().last().id, DictionaryManager().entries().last().id);
    }

    void everyRowWorksFromTheKeyboard()
    {
        DictionaryPageView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        for (const QString &term : {u"alpha"_s, u"beta"_s, u"gamma"_s})
            add(page, term, QString());
        // Each row is a Tab stop named by its term; its buttons are there for assistive tools.
        TermRow *first = row(page, 0);
        QCOMPARE(PageDriver::accessibleName(first), u"alpha"_s);
        QVERIFY(first->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(first);
        QStringList children;
        for (int i = 0; i < face->childCount(); ++i) {
            if (face->child(i)->role() == QAccessible::Button)
                children.append(face->child(i)->text(QAccessible::Name));
        }
        QCOMPARE(children, (QStringList{u"Edit alpha"_s, u"Delete alpha"_s}));
        // Tab goes on from the row to its edit and delete buttons, then to the next row.
        first->setFocus(Qt::TabFocusReason);
        QStringList stops;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops.append(PageDriver::accessibleName(QApplication::focusWidget()));
        }
        QCOMPARE(stops, (QStringList{u"Edit alpha"_s, u"Delete alpha"_s, u"beta"_s}));
        Screenshot::save(&page, u"page-dictionary-delete-focused"_s);

        // Down moves to the next row; Return edits it in the sheet.
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Down);
        QVERIFY(row(page, 1)->hasFocus());
        QVERIFY(row(page, 1)->isSelected() && !first->isSelected());
        Screenshot::save(&page, u"page-dictionary-row-focused"_s);
        QTest::keyClick(row(page, 1), Qt::Key_Return);
        QPointer<EditEntrySheet> sheet = page.editSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->findChild<QLineEdit *>(u"term"_s)->text(), u"beta"_s);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));

        // Delete removes it, as its trash button does, without asking; the keyboard stays in the list.
        row(page, 1)->setFocus();
        QTest::keyClick(row(page, 1), Qt::Key_Delete);
        QCoreApplication::processEvents();
        QCOMPARE(rows(page), (QStringList{u"alpha"_s, u"gamma"_s}));
        QVERIFY(row(page, 1)->hasFocus());
        QCOMPARE(storedTerms(), (QStringList{u"alpha|"_s, u"gamma|"_s}));

        // Space on a row's delete button removes that row, as a click does.
        QWidget *remove = row(page, 0)->findChild<QToolButton *>(u"delete"_s);
        remove->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(remove, Qt::Key_Space);
        QCoreApplication::processEvents();
        QCOMPARE(rows(page), QStringList{u"gamma"_s});
    }

    void aHeldKeyDeletesOneTerm_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<PageDriver::Pace>("pace");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << PageDriver::Pace::steady;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << PageDriver::Pace::steady;
        QTest::newRow("Delete, the repeats before the list is redrawn")
            << int(Qt::Key_Delete) << PageDriver::Pace::busy;
        QTest::newRow("Backspace, the repeats before the list is redrawn")
            << int(Qt::Key_Backspace) << PageDriver::Pace::busy;
        QTest::newRow("Backspace, each repeat late") << int(Qt::Key_Backspace) << PageDriver::Pace::late;
    }

    // Held on a row, as the X server reports a held key: one term goes, and the keyboard lands on
    // the term now in its place, which the repeats of the key held since do not delete, however
    // late the list is redrawn. A press of its own there does.
    void aHeldKeyDeletesOneTerm()
    {
        QFETCH(int, key);
        QFETCH(PageDriver::Pace, pace);
        DictionaryPageView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        for (const QString &term : {u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s})
            add(page, term, QString());
        row(page, 1)->setFocus(Qt::TabFocusReason);
        PageDriver::holdKey(&page, key, pace == PageDriver::Pace::late ? 4 : 20, {}, pace);
        QCOMPARE(rows(page), (QStringList{u"alpha"_s, u"gamma"_s, u"delta"_s}));
        QCOMPARE(storedTerms(), (QStringList{u"alpha|"_s, u"gamma|"_s, u"delta|"_s}));
        QVERIFY(row(page, 1)->hasFocus());
        PageDriver::pressKey(&page, key);
        QCOMPARE(rows(page), (QStringList{u"alpha"_s, u"delta"_s}));
    }

    void eachWayOfAddingLeavesTheKeyboardInTheTermField_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("Return in the term field") << u"newTerm"_s << int(Qt::Key_Return);
        QTest::newRow("Return in the hint field") << u"newPronunciation"_s << int(Qt::Key_Return);
        QTest::newRow("Return on Add") << u"addEntry"_s << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad on Add") << u"addEntry"_s << int(Qt::Key_Enter);
        QTest::newRow("Space on Add") << u"addEntry"_s << int(Qt::Key_Space);
    }

    // Added, the fields are emptied and Add disables itself: the keyboard goes back to the term
    // field, never on to Clear All, where a second Return (a person pressing twice, or adding the
    // next term out of habit) would delete every term.
    void eachWayOfAddingLeavesTheKeyboardInTheTermField()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        DictionaryPageView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        add(page, u"Helm"_s, QString());
        PageDriver::act(&page, u"type|newTerm|Kubernetes"_s);
        PageDriver::act(&page, u"type|newPronunciation|koo-ber-net-ees"_s);
        auto *pressed = page.findChild<QWidget *>(control);
        pressed->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(pressed, key);
        QCOMPARE(rows(page), (QStringList{u"Helm"_s, u"Kubernetes / koo-ber-net-ees"_s}));
        QCOMPARE(storedTerms(), (QStringList{u"Helm|"_s, u"Kubernetes|koo-ber-net-ees"_s}));
        // Both fields are empty for the next term, and the keyboard is in the first.
        auto *term = page.findChild<QLineEdit *>(u"newTerm"_s);
        QCOMPARE(term->text(), QString());
        QCOMPARE(page.findChild<QLineEdit *>(u"newPronunciation"_s)->text(), QString());
        QVERIFY2(term->hasFocus(), qPrintable(PageDriver::accessibleName(QApplication::focusWidget())));
        // A second press adds nothing and deletes nothing; the next term goes in by Return.
        PageDriver::pressKey(term, key == int(Qt::Key_Space) ? int(Qt::Key_Return) : key);
        QCOMPARE(storedTerms().size(), 2);
        QTest::keyClicks(term, u"Istio"_s);
        PageDriver::pressKey(term, Qt::Key_Return);
        QCOMPARE(rows(page), (QStringList{u"Helm"_s, u"Kubernetes / koo-ber-net-ees"_s, u"Istio"_s}));
        QCOMPARE(storedTerms().size(), 3);
    }

    // Whatever a row's button or the sheet did, the keyboard lands on a term of the list (the
    // one acted on, else the one now in its place) or, the list emptied, in the term field.
    void theKeyboardLandsOnTheTermItActedOn_data()
    {
        QTest::addColumn<int>("rowIndex");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("then"); // the focused row's term, or "the term field"
        QTest::newRow("Save in the edit sheet") << 1 << u"edit"_s << u"beta 2"_s;
        QTest::newRow("Save in the sheet opened from the row") << 2 << u"termRow"_s << u"gamma 2"_s;
        QTest::newRow("a row's delete button") << 1 << u"delete"_s << u"gamma"_s;
        QTest::newRow("the last row's delete button") << 2 << u"delete"_s << u"beta"_s;
        QTest::newRow("Clear All") << -1 << u"clearAll"_s << u"the term field"_s;
    }

    void theKeyboardLandsOnTheTermItActedOn()
    {
        QFETCH(int, rowIndex);
        QFETCH(QString, control);
        QFETCH(QString, then);
        DictionaryPageView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        for (const QString &term : {u"alpha"_s, u"beta"_s, u"gamma"_s})
            add(page, term, QString());
        QWidget *pressed = rowIndex < 0              ? page.findChild<QWidget *>(control)
                           : control == u"termRow"_s ? row(page, rowIndex)
                                                     : row(page, rowIndex)->findChild<QWidget *>(control);
        pressed->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(pressed, Qt::Key_Return);
        if (EditEntrySheet *sheet = page.editSheet()) {
            QVERIFY(QTest::qWaitForWindowActive(sheet));
            auto *term = sheet->findChild<QLineEdit *>(u"term"_s);
            term->setFocus();
            term->end(false);
            QTest::keyClicks(term, u" 2"_s);
            PageDriver::pressKey(term, Qt::Key_Return);
            QTRY_VERIFY(!page.editSheet());
            // The desktop gives the window back the keyboard, where it was left.
            page.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&page));
        }
        QCoreApplication::processEvents();
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        const QString landed =
            focused == page.findChild<QLineEdit *>(u"newTerm"_s) ? u"the term field"_s
            : qobject_cast<TermRow *>(focused)
                ? qobject_cast<TermRow *>(focused)->entry().term
                : QString::fromLatin1(focused->metaObject()->className()) + u' ' + PageDriver::accessibleName(focused);
        QCOMPARE(landed, then);
        if (auto *landedRow = qobject_cast<TermRow *>(focused))
            QVERIFY(landedRow->isSelected());
        Screenshot::save(&page, u"page-dictionary-keyboard-after-"_s + control);
    }

    void deletingAndClearing()
    {
        DictionaryPageView &page = openPage();
        for (const QString &term : {u"one"_s, u"two"_s, u"three"_s, u"four"_s})
            add(page, term, QString());
        // A row's trash button.
        row(page, 1)->findChild<QToolButton *>(u"delete"_s)->click();
        QCoreApplication::processEvents();
        QCOMPARE(rows(page), (QStringList{u"one"_s, u"three"_s, u"four"_s}));
        // Delete on a selected row removes the selected rows (Control-click selects several).
        QTest::mouseClick(row(page, 0), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        QTest::mouseClick(row(page, 2), Qt::LeftButton, Qt::ControlModifier, QPoint(4, 4));
        QVERIFY(row(page, 0)->isSelected() && !row(page, 1)->isSelected() && row(page, 2)->isSelected());
        row(page, 2)->setFocus();
        QTest::keyClick(row(page, 2), Qt::Key_Delete);
        QCoreApplication::processEvents();
        QCOMPARE(rows(page), QStringList{u"three"_s});
        QCOMPARE(storedTerms(), QStringList{u"three|"_s});
        // Deleting the last one by its trash button: the hint, no Clear All.
        row(page, 0)->findChild<QToolButton *>(u"delete"_s)->click();
        QCoreApplication::processEvents();
        QVERIFY(PageDriver::shown(&page, u"emptyText"_s));
        QVERIFY(!PageDriver::shown(&page, u"clearAll"_s));

        // Clear All empties the list and the store, also for the next start.
        add(page, u"alpha"_s, QString());
        add(page, u"beta"_s, u"bay-ta"_s);
        PageDriver::act(&page, u"click|clearAll"_s);
        QCoreApplication::processEvents();
        QCOMPARE(header(page), u"Terms (0)"_s);
        QVERIFY(PageDriver::shown(&page, u"emptyText"_s));
        QCOMPARE(storedTerms(), QStringList{});
        QVERIFY(Settings::contains(u"personalDictionary"_s));
    }
};

MQ_TEST_MAIN(TestDictionaryPage)
#include "tst_dictionarypage.moc"
