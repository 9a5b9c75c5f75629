#include "TestMain.h"

#include "PageDriver.h"
#include "Screenshot.h"
#include "foundation/Settings.h"
#include "polish/ModeManager.h"
#include "ui/common/ButtonKeys.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/ModeManagerView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

/// The list as the user sees it: a section's title, then its rows indented, "*" on the selected.
QStringList describeList(ModeManagerView &view)
{
    QStringList lines;
    auto *list = view.findChild<QTreeWidget *>(u"modeList"_s);
    for (int s = 0; s < list->topLevelItemCount(); ++s) {
        QTreeWidgetItem *section = list->topLevelItem(s);
        lines.append(section->text(0));
        for (int i = 0; i < section->childCount(); ++i)
            lines.append((section->child(i)->isSelected() ? u"* "_s : u"  "_s) + section->child(i)->text(0));
    }
    return lines;
}

QStringList builtinRows(bool firstSelected)
{
    QStringList rows{u"Built-in"_s};
    for (const Mode &mode : ModeManager::builtinModes())
        rows.append((rows.size() == 1 && firstSelected ? u"* "_s : u"  "_s) + mode.icon + u"  "_s + mode.name);
    return rows;
}

bool editorShown(ModeManagerView &view)
{
    return view.findChild<QStackedWidget *>()->currentIndex() == 1;
}

} // namespace

class TestModesPage : public QObject
{
    Q_OBJECT
    std::unique_ptr<ModeManager> m_modes;
    std::unique_ptr<ModeManagerView> m_page;

    ModeManagerView &openPage()
    {
        m_page = std::make_unique<ModeManagerView>(*m_modes);
        PageDriver::show(m_page.get(), QSize(620, 560));
        return *m_page;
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
        Settings::remove(u"customModes"_s);
        Settings::remove(u"selectedModeId"_s);
        m_modes = std::make_unique<ModeManager>();
    }

    void cleanup() { m_page.reset(); }

    void firstShowingOpensTheFirstBuiltinMode()
    {
        const QVariantMap before = PageDriver::storedSettings();
        ModeManagerView &page = openPage();
        QCOMPARE(describeList(page), builtinRows(true));
        const Mode first = ModeManager::builtinModes().first();
        QCOMPARE(page.selectedModeId(), std::optional(first.id));
        QVERIFY(editorShown(page));
        QCOMPARE(page.findChild<QLineEdit *>(u"name"_s)->text(), first.name);
        QCOMPARE(page.findChild<QLineEdit *>(u"icon"_s)->text(), first.icon);
        QVERIFY(!page.findChild<QLineEdit *>(u"name"_s)->isEnabled());
        QVERIFY(!page.findChild<QLineEdit *>(u"icon"_s)->isEnabled());
        QVERIFY(!page.findChild<QComboBox *>(u"language"_s)->isEnabled());
        QCOMPARE(page.findChild<QComboBox *>(u"language"_s)->currentText(), u"Auto-detect / 自动检测"_s);
        QVERIFY(!page.findChild<QPlainTextEdit *>(u"systemPrompt"_s)->isEnabled());
        QCOMPARE(page.findChild<QPlainTextEdit *>(u"systemPrompt"_s)->toPlainText(), first.systemPrompt);
        QCOMPARE(page.findChildren<FormSection *>().last()->footer(), u"Built-in mode prompts cannot be modified."_s);
        QVERIFY(!page.findChild<QWidget *>(u"deleteSelectedMode"_s)->isEnabled());
        Screenshot::save(&page, u"page-modes-builtin"_s);
        // Pick another built-in mode: its editor, and still nothing stored.
        auto *list = page.findChild<QTreeWidget *>(u"modeList"_s);
        list->setCurrentItem(list->topLevelItem(0)->child(3));
        QCOMPARE(page.findChild<QLineEdit *>(u"name"_s)->text(), ModeManager::builtinModes().at(3).name);
        QCOMPARE(page.findChild<QComboBox *>(u"language"_s)->currentText(), u"English (US)"_s);
        m_page.reset();
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
    }

    void addEditAndDeleteACustomMode()
    {
        ModeManagerView &page = openPage();
        PageDriver::act(&page, u"click|addMode"_s);
        QStringList expected = builtinRows(false);
        expected << u"Custom"_s << u"* ✏️  New Mode"_s;
        QCOMPARE(describeList(page), expected);
        QCOMPARE(page.findChild<QComboBox *>(u"language"_s)->currentText(), u"Auto-detect / 自动检测"_s);
        QCOMPARE(page.findChild<QPlainTextEdit *>(u"systemPrompt"_s)->toPlainText(), QString());
        for (const QString &name : {u"name"_s, u"icon"_s, u"language"_s, u"systemPrompt"_s, u"deleteSelectedMode"_s})
            QVERIFY2(page.findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
        QCOMPARE(page.findChildren<FormSection *>().last()->footer(), QString());

        // Every keystroke reaches the list.
        auto *name = page.findChild<QLineEdit *>(u"name"_s);
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, u"Ma"_s);
        QCOMPARE(describeList(page).last(), u"* ✏️  Ma"_s);
        QTest::keyClicks(name, u"il"_s);
        QCOMPARE(describeList(page).last(), u"* ✏️  Mail"_s);
        QCOMPARE(name->text(), u"Mail"_s);
        QCOMPARE(name->cursorPosition(), 4);
        PageDriver::act(&page, u"type|icon|📧"_s);
        PageDriver::act(&page, u"pick|language|en-GB"_s);
        auto *prompt = page.findChild<QPlainTextEdit *>(u"systemPrompt"_s);
        prompt->setFocus();
        QTest::keyClicks(prompt, u"Write short mails."_s);
        Screenshot::save(&page, u"page-modes-custom"_s);

        // Stored: a restart brings the custom mode back as edited.
        const Mode custom = ModeManager().modes().last();
        QCOMPARE(custom.name, u"Mail"_s);
        QCOMPARE(custom.icon, u"📧"_s);
        QCOMPARE(custom.language, u"en-GB"_s);
        QCOMPARE(custom.systemPrompt, u"Write short mails."_s);
        QVERIFY(!custom.isBuiltin);

        // The active custom mode deleted: the manager falls back to Auto, the page to the first mode.
        m_modes->selectMode(custom.id);
        PageDriver::act(&page, u"click|deleteSelectedMode"_s);
        QCOMPARE(describeList(page), builtinRows(true));
        QCOMPARE(m_modes->selectedModeId(), ModeManager::builtinModes().first().id);
        QCOMPARE(page.findChild<QLineEdit *>(u"name"_s)->text(), ModeManager::builtinModes().first().name);
        QCOMPARE(ModeManager().modes().size(), ModeManager::builtinModes().size());
    }

    void aBuiltinModeOffersNoEditThatWouldBeLost()
    {
        // Built-in modes come back from their table at every start: a rename would be lost.
        ModeManagerView &page = openPage();
        auto *name = page.findChild<QLineEdit *>(u"name"_s);
        auto *icon = page.findChild<QLineEdit *>(u"icon"_s);
        QTest::keyClicks(name, u"Anything"_s);
        QTest::keyClicks(icon, u"X"_s);
        QCOMPARE(m_modes->modes().first().name, ModeManager::builtinModes().first().name);
        QCOMPARE(m_modes->modes().first().icon, ModeManager::builtinModes().first().icon);
        QCOMPARE(describeList(page), builtinRows(true));
        // Nor can it be deleted.
        QVERIFY(!page.findChild<QWidget *>(u"deleteSelectedMode"_s)->isEnabled());
        page.deleteSelectedMode();
        QCOMPARE(m_modes->modes().size(), ModeManager::builtinModes().size());
        // A custom mode stays editable after a built-in one was shown.
        PageDriver::act(&page, u"click|addMode"_s);
        QVERIFY(name->isEnabled() && icon->isEnabled());
    }

    void arrowsGoFromModeToModeOverTheHeaders()
    {
        ModeManagerView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        PageDriver::act(&page, u"click|addMode"_s);
        const QUuid custom = *page.selectedModeId();
        auto *list = page.findChild<QTreeWidget *>(u"modeList"_s);
        const Mode lastBuiltin = ModeManager::builtinModes().last();
        list->setCurrentItem(list->topLevelItem(0)->child(list->topLevelItem(0)->childCount() - 1));
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(page.selectedModeId(), std::optional(lastBuiltin.id));
        // Down passes the "Custom" header to the custom mode; Up passes it back.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(page.selectedModeId(), std::optional(custom));
        QVERIFY(editorShown(page));
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(page.selectedModeId(), std::optional(lastBuiltin.id));
        // Home goes to the first mode, not to the "Built-in" header.
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(page.selectedModeId(), std::optional(ModeManager::builtinModes().first().id));
        QVERIFY(editorShown(page));
    }

    // Space held on "+", as the X server reports a held key (repeats Qt does not mark as such):
    // one mode. Then "−" by the keyboard: it disables itself, as the first mode, now selected,
    // is a built-in one; the keyboard goes to the list, on that mode, not on down the Tab chain.
    void theKeyboardAddsOneModeAndStaysInThePageAfterDeletingIt_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }

    void theKeyboardAddsOneModeAndStaysInThePageAfterDeletingIt()
    {
        QFETCH(int, key);
        ModeManagerView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        auto *add = page.findChild<QWidget *>(u"addMode"_s);
        add->setFocus(Qt::TabFocusReason);
        PageDriver::holdKey(add, key, 50);
        QCOMPARE(m_modes->modes().size(), ModeManager::builtinModes().size() + 1);
        QCOMPARE(ModeManager().modes().size(), ModeManager::builtinModes().size() + 1);
        QVERIFY(add->hasFocus());

        auto *remove = page.findChild<QWidget *>(u"deleteSelectedMode"_s);
        remove->setFocus(Qt::TabFocusReason);
        PageDriver::pressKey(remove, key);
        QCOMPARE(m_modes->modes().size(), ModeManager::builtinModes().size());
        auto *list = page.findChild<QTreeWidget *>(u"modeList"_s);
        QVERIFY2(list->hasFocus(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                               : "nothing has the keyboard");
        QCOMPARE(page.selectedModeId(), std::optional(ModeManager::builtinModes().first().id));
        QVERIFY(list->currentItem() && list->currentItem()->isSelected());
        Screenshot::save(&page, u"page-modes-deleted-by-keyboard"_s);
        // The arrows go on from there.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(page.selectedModeId(), std::optional(ModeManager::builtinModes().at(1).id));
    }

    void clearingTheSelectionShowsThePlaceholder()
    {
        ModeManagerView &page = openPage();
        page.findChild<QTreeWidget *>(u"modeList"_s)->clearSelection();
        QCOMPARE(page.selectedModeId(), std::nullopt);
        QVERIFY(!editorShown(page));
        QCOMPARE(page.findChild<QLabel *>(u"placeholder"_s)->text(), u"Select a mode to edit"_s);
        QVERIFY(!page.findChild<QWidget *>(u"deleteSelectedMode"_s)->isEnabled());
        Screenshot::save(&page, u"page-modes-nothing-selected"_s);

        // A selected custom mode that disappears elsewhere leaves the placeholder; edits are dropped.
        PageDriver::act(&page, u"click|addMode"_s);
        const QUuid id = *page.selectedModeId();
        m_modes->deleteMode(id);
        QVERIFY(!editorShown(page));
        QCOMPARE(m_modes->modes().size(), ModeManager::builtinModes().size());
    }
};

MQ_TEST_MAIN(TestModesPage)
#include "tst_modespage.moc"
