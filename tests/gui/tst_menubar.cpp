#include "TestMain.h"

#include "Screenshot.h"
#include "dictation/AppStateManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "models/Mode.h"
#include "models/RecordingState.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeSystemTray.h"
#include "polish/ModeManager.h"
#include "services/UpdaterService.h"
#include "ui/common/SidebarItem.h"
#include "ui/main/MainView.h"
#include "ui/main/MainWindowController.h"
#include "ui/menubar/MenuBarController.h"
#include "ui/recordingpanel/RecordingPanelController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

// The manager changes its state only inside a dictation; the tests put it into a state directly
// through its state member (an explicit instantiation may name a private member).
using StateMember = RecordingState AppStateManager::*;
StateMember stateMember();
template <StateMember member> struct StateMemberAccess
{
    friend StateMember stateMember() { return member; }
};
template struct StateMemberAccess<&AppStateManager::m_state>;

namespace {

const QUuid autoId(u"00000000-0000-0000-0000-000000000001"_s);
const QUuid mixId(u"00000000-0000-0000-0000-000000000005"_s);

void enterState(AppStateManager &manager, const RecordingState &state)
{
    manager.*stateMember() = state;
    Q_EMIT manager.stateChanged(state);
}

void resetModes()
{
    ModeManager &modes = ModeManager::shared();
    for (const Mode &mode : modes.modes())
        if (!mode.isBuiltin)
            modes.deleteMode(mode.id);
    modes.selectMode(autoId);
    QCoreApplication::processEvents();
}

Mode customMode(const QString &name, const QString &icon)
{
    Mode mode = Mode::newCustomMode();
    mode.name = name;
    mode.icon = icon;
    return mode;
}

/// One line per menu entry as the user sees it: "---" for a separator, else the text without
/// mnemonic markers, then "[x]" when checked, "(off)" when disabled and the shortcut.
QStringList describe(const QMenu *menu)
{
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            lines << u"---"_s;
            continue;
        }
        QString line = action->iconText();
        if (action->isChecked())
            line += u" [x]"_s;
        if (!action->isEnabled())
            line += u" (off)"_s;
        if (!action->shortcut().isEmpty())
            line += u" <"_s + action->shortcut().toString(QKeySequence::PortableText) + u'>';
        lines << line;
    }
    return lines;
}

QAction *findAction(const QMenu *menu, const QString &visibleText)
{
    for (QAction *action : menu->actions())
        if (action->iconText() == visibleText)
            return action;
    return nullptr;
}

QAction *statusLine(const QMenu *menu)
{
    for (QAction *action : menu->actions())
        if (action->text().startsWith(u"Status: "_s))
            return action;
    return nullptr;
}

const QStringList builtinLines = {u"\U0001F310 自动 (Auto)"_s, u"\U0001F1E8\U0001F1F3 中文润色"_s,
                                  u"\U0001F500 中英混合"_s, u"\U0001F1FA\U0001F1F8 English (US)"_s,
                                  u"\U0001F1EC\U0001F1E7 English (UK)"_s};

QStringList withCheck(QStringList lines, qsizetype checked)
{
    if (checked >= 0)
        lines[checked] += u" [x]"_s;
    return lines;
}

QStringList expectedMenu(const QStringList &modeLines, const QString &status = u"Status: Idle"_s)
{
    return QStringList{u"Murmelquill (off)"_s, u"---"_s} + modeLines +
           QStringList{u"---"_s, status + u" (off)"_s,          u"---"_s, u"Open Murmelquill <Ctrl+,>"_s,
                       u"---"_s, u"Quit Murmelquill <Ctrl+Q>"_s};
}

/// The menu with the objects it works with, as the application delegate makes them.
struct MenuRig
{
    UpdaterService updater;
    RecordingPanelController panel;
    AppStateManager state{&panel};
    MainWindowController window;
    MenuBarController controller{state, window, updater};
};

} // namespace

class TestMenuBar : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeAudioServerProbe> m_audio = std::make_shared<FakeAudioServerProbe>();
    std::shared_ptr<FakeSystemTray> m_tray = std::make_shared<FakeSystemTray>();

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        Settings::setValue(u"llmProvider"_s, u"ollama"_s);
        m_audio->available = true;
        Backends::install({.inputAccess = std::make_shared<FakeInputAccess>(),
                           .accessibilityStatus = std::make_shared<FakeAccessibilityStatus>(),
                           .audioServerProbe = m_audio,
                           .systemTray = m_tray});
    }

    void init()
    {
        resetModes();
        m_tray->setAvailable(true);
    }

    void menuFollowsTheModes_data()
    {
        QTest::addColumn<QList<Mode>>("custom");
        QTest::addColumn<int>("selected"); // index into built-in then custom modes; -1: an unknown id
        QTest::addColumn<QStringList>("modeLines");

        const Mode notes = customMode(u"Meeting notes"_s, u"✏️"_s);
        const Mode rnd = customMode(u"R&D && QA"_s, u"\U0001F9EA"_s);
        QTest::newRow("built-in only, Auto") << QList<Mode>{} << 0 << withCheck(builtinLines, 0);
        QTest::newRow("built-in only, mixed") << QList<Mode>{} << 2 << withCheck(builtinLines, 2);
        QTest::newRow("unknown id: no mark") << QList<Mode>{} << -1 << builtinLines;
        QTest::newRow("custom group after a separator")
            << QList<Mode>{notes} << 0 << withCheck(builtinLines, 0) + QStringList{u"---"_s, u"✏️ Meeting notes"_s};
        QTest::newRow("ampersands shown as typed, custom checked")
            << QList<Mode>{notes, rnd} << 6
            << withCheck(builtinLines, -1) +
                   QStringList{u"---"_s, u"✏️ Meeting notes"_s, u"\U0001F9EA R&D && QA [x]"_s};
    }

    void menuFollowsTheModes()
    {
        QFETCH(QList<Mode>, custom);
        QFETCH(int, selected);
        QFETCH(QStringList, modeLines);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController window;
        MenuBarController controller(state, window, updater);
        QCOMPARE(controller.statusItem()->toolTip(), u"Murmelquill"_s);
        QVERIFY(!controller.statusItem()->icon().isNull());
        QCOMPARE(controller.statusItem()->contextMenu(), controller.menu());
        QCOMPARE(describe(controller.menu()), expectedMenu(withCheck(builtinLines, 0)));

        // The modes page and the selection change after the menu exists: it follows.
        ModeManager &modes = ModeManager::shared();
        for (const Mode &mode : custom)
            modes.addMode(mode);
        const QList<Mode> all = modes.modes();
        modes.selectMode(selected < 0 ? QUuid::createUuid() : all.at(selected).id);
        QTRY_COMPARE(describe(controller.menu()), expectedMenu(modeLines));

        // No mode text may turn a letter into a mnemonic, and each item carries its mode's id.
        QList<QUuid> ids;
        for (const QAction *action : controller.menu()->actions()) {
            if (action->data().metaType() != QMetaType::fromType<QUuid>())
                continue;
            ids << action->data().value<QUuid>();
            QVERIFY2(QKeySequence::mnemonic(action->text()).isEmpty(), qPrintable(action->text()));
        }
        QList<QUuid> expectedIds;
        for (const Mode &mode : all)
            expectedIds << mode.id;
        QCOMPARE(ids, expectedIds);
    }

    void deletingTheLastCustomModeRemovesItsGroup()
    {
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController window;
        const Mode custom = customMode(u"Tmp"_s, u"✏️"_s);
        ModeManager::shared().addMode(custom);
        ModeManager::shared().selectMode(custom.id);
        MenuBarController controller(state, window, updater);
        QCOMPARE(describe(controller.menu()), expectedMenu(builtinLines + QStringList{u"---"_s, u"✏️ Tmp [x]"_s}));
        // Deleting the selected mode falls back to Auto.
        ModeManager::shared().deleteMode(custom.id);
        QTRY_COMPARE(describe(controller.menu()), expectedMenu(withCheck(builtinLines, 0)));
    }

    void statusLineFollowsTheState_data()
    {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << RecordingState::idle() << u"Status: Idle"_s;
        QTest::newRow("recording") << RecordingState::recording() << u"Status: Recording\u2026"_s;
        QTest::newRow("transcribing") << RecordingState::transcribing() << u"Status: Transcribing\u2026"_s;
        QTest::newRow("structuring") << RecordingState::structuring() << u"Status: Polishing\u2026"_s;
        QTest::newRow("injecting") << RecordingState::injecting() << u"Status: Injecting\u2026"_s;
        QTest::newRow("error") << RecordingState::error(u"No microphone found"_s)
                               << u"Status: Error: No microphone found"_s;
        QTest::newRow("error with an ampersand")
            << RecordingState::error(u"Rate & quota exceeded"_s) << u"Status: Error: Rate & quota exceeded"_s;
    }

    void statusLineFollowsTheState()
    {
        QFETCH(RecordingState, state);
        QFETCH(QString, text);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager manager(&panel);
        MainWindowController window;
        MenuBarController controller(manager, window, updater);
        // Start from another state so that every row is a real change.
        enterState(manager, RecordingState::recording());
        QTRY_COMPARE(statusLine(controller.menu())->iconText(), u"Status: Recording\u2026"_s);

        enterState(manager, state);
        QTRY_COMPARE(statusLine(controller.menu())->iconText(), text);
        QVERIFY(!statusLine(controller.menu())->isEnabled());
        QVERIFY(QKeySequence::mnemonic(statusLine(controller.menu())->text()).isEmpty());

        // A rebuild in this state (the modes page adds a mode) shows the same state at once.
        QPointer<QAction> before = statusLine(controller.menu());
        ModeManager::shared().addMode(customMode(u"Later"_s, u"✏️"_s));
        QTRY_VERIFY(!before);
        QCOMPARE(statusLine(controller.menu())->iconText(), text);
        QCOMPARE(describe(controller.menu()).filter(u"Status: "_s).size(), 1);
    }

    void choosingAModeStoresItAndMovesTheMark_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("custom");
        QTest::newRow("built-in") << u"\U0001F500 中英混合"_s << false;
        QTest::newRow("custom") << u"\U0001F9EA R&D"_s << true;
        QTest::newRow("the checked one again") << u"\U0001F310 自动 (Auto)"_s << false;
    }

    void choosingAModeStoresItAndMovesTheMark()
    {
        QFETCH(QString, item);
        QFETCH(bool, custom);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController window;
        QUuid expected = autoId;
        if (custom) {
            const Mode mode = customMode(u"R&D"_s, u"\U0001F9EA"_s);
            ModeManager::shared().addMode(mode);
            expected = mode.id;
        } else if (item.contains(u"中英混合"_s)) {
            expected = mixId;
        }
        MenuBarController controller(state, window, updater);
        QSignalSpy changed(&ModeManager::shared(), &ModeManager::selectedModeIdChanged);

        QPointer<QAction> action = findAction(controller.menu(), item);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(ModeManager::shared().selectedModeId(), expected);
        QCOMPARE(Settings::stringValue(u"selectedModeId"_s),
                 std::optional(expected.toString(QUuid::WithoutBraces).toUpper()));
        QCOMPARE(changed.size(), 1);

        // The menu is rebuilt after the change (not inside the item's own dispatch), with
        // exactly one mark, on the chosen mode.
        QVERIFY(action);
        QTRY_VERIFY(!action);
        QStringList checked = describe(controller.menu()).filter(u"[x]"_s);
        QCOMPARE(checked, QStringList{item + u" [x]"_s});
    }

    void itemWithoutAModeIdChangesNothing()
    {
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController window;
        MenuBarController controller(state, window, updater);
        QSignalSpy changed(&ModeManager::shared(), &ModeManager::selectedModeIdChanged);
        QAction stray(u"Stray"_s);
        for (const QVariant &data : {QVariant(), QVariant(mixId.toString()), QVariant(5)}) {
            stray.setData(data);
            controller.selectMode(&stray);
        }
        controller.selectMode(nullptr);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(ModeManager::shared().selectedModeId(), autoId);
    }

    void settingsWindowOpens_data()
    {
        QTest::addColumn<std::optional<SidebarItem>>("openBefore");
        QTest::addColumn<bool>("viaNotification");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("sameView");
        const std::optional<SidebarItem> closed;
        QTest::newRow("Open, closed: first page") << closed << false << int(SidebarItem::modes) << false;
        QTest::newRow("Open, open: unchanged")
            << std::optional(SidebarItem::dictionary) << false << int(SidebarItem::dictionary) << true;
        QTest::newRow("notification, closed: provider") << closed << true << int(SidebarItem::provider) << false;
        QTest::newRow("notification, open: switches to provider")
            << std::optional(SidebarItem::dictionary) << true << int(SidebarItem::provider) << false;
    }

    void settingsWindowOpens()
    {
        QFETCH(std::optional<SidebarItem>, openBefore);
        QFETCH(bool, viaNotification);
        QFETCH(int, page);
        QFETCH(bool, sameView);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController window;
        MenuBarController controller(state, window, updater);
        MainView *before = nullptr;
        if (openBefore) {
            window.show(updater, state, openBefore);
            window.window()->hide();
            before = window.mainView();
        }
        if (viaNotification) {
            NotificationCenter::shared().postOpenSettings();
            QTRY_VERIFY(window.window() && window.window()->isVisible());
        } else {
            QAction *open = findAction(controller.menu(), u"Open Murmelquill"_s);
            QVERIFY(open);
            open->trigger();
        }
        QVERIFY(window.window() && window.window()->isVisible());
        QCOMPARE(int(window.mainView()->selectedItem()), page);
        if (before)
            QCOMPARE(window.mainView() == before, sameView);
    }

    // Without a tray the window carries the very same menu, reached from the keyboard too.
    void withoutATrayTheWindowCarriesTheMenu()
    {
        m_tray->setAvailable(false);
        MenuRig rig;
        MainWindowController &window = rig.window;
        MenuBarController &controller = rig.controller;
        window.show(rig.updater, rig.state);
        QVERIFY(QTest::qWaitForWindowActive(window.window()));
        QMenuBar *bar = window.menuBar();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->actions().first()->menu(), controller.menu());

        // Alt+M opens it on its first mode; Down and Return choose the next one.
        QTest::keyClick(window.window(), Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(controller.menu()->isVisible());
        QCOMPARE(describe(controller.menu()), expectedMenu(withCheck(builtinLines, 0)));
        QVERIFY(!Screenshot::save(window.window(), u"menubar-in-window"_s).isEmpty());
        QVERIFY(!Screenshot::save(controller.menu(), u"menubar-in-window-menu"_s).isEmpty());
        QTest::keyClick(controller.menu(), Qt::Key_Down);
        QTest::keyClick(controller.menu(), Qt::Key_Return);
        QTRY_VERIFY(!controller.menu()->isVisible());
        QCOMPARE(ModeManager::shared().selectedModeId(), ModeManager::shared().modes().at(1).id);
        QTRY_COMPARE(describe(controller.menu()), expectedMenu(withCheck(builtinLines, 1)));

        // A tray that appears takes the menu back to its icon.
        m_tray->setAvailable(true);
        QVERIFY(!window.menuBar());
    }

    void menuScreenshot()
    {
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController window;
        ModeManager::shared().addMode(customMode(u"R&D notes"_s, u"\U0001F9EA"_s));
        ModeManager::shared().selectMode(mixId);
        MenuBarController controller(state, window, updater);
        enterState(state, RecordingState::transcribing());
        QTRY_COMPARE(statusLine(controller.menu())->iconText(), u"Status: Transcribing\u2026"_s);
        controller.menu()->popup(QPoint(200, 200));
        QVERIFY(QTest::qWaitForWindowExposed(controller.menu()));
        QVERIFY(!Screenshot::save(controller.menu(), u"menubar-menu"_s).isEmpty());
        controller.menu()->hide();
    }

    // Last: it ends the application's event loop.
    void quitEndsTheEventLoopWithTheWindowOpen()
    {
        MenuRig rig;
        MenuBarController &controller = rig.controller;
        rig.window.show(rig.updater, rig.state);
        enterState(rig.state, RecordingState::recording()); // even in the middle of a dictation
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        QAction *quit = findAction(controller.menu(), u"Quit Murmelquill"_s);
        QVERIFY(quit);
        QTimer::singleShot(0, quit, &QAction::trigger);
        QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(aboutToQuit.size(), 1);
    }
};

MQ_TEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"
