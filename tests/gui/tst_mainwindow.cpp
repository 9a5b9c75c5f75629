#include "TestMain.h"

#include "AwaitTask.h"

#include "PageDriver.h"
#include "Screenshot.h"
#include "dictation/AppStateManager.h"
#include "foundation/Settings.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "polish/DictionaryManager.h"
#include "services/KeychainService.h"
#include "services/UpdaterService.h"
#include "speech/WhisperModelManager.h"
#include "ui/common/ButtonKeys.h"
#include "ui/common/ComboBoxAccessible.h"
#include "ui/common/SidebarItem.h"
#include "ui/main/MainView.h"
#include "ui/main/MainWindowController.h"
#include "ui/main/pages/EditEntrySheet.h"
#include "ui/main/pages/TermRow.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/steps/StepView.h"
#include "ui/recordingpanel/RecordingPanelController.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTreeWidget>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

/// The texts a sighted person reads as the control's label: its own text, and the labels
/// that name it (buddies).
QStringList visibleLabels(QWidget *control, QWidget *window)
{
    QStringList labels;
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QString text = button->text();
        text.remove(u'&');
        if (!text.isEmpty())
            labels.append(text);
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy() == control && label->isVisible())
            labels.append(label->text().remove(u'&'));
    }
    return labels;
}

/// What a row expects once its key went: `window` is the settings window, `changed` the settings
/// the key changed.
using Expectation = std::function<bool(QWidget *window, const QVariantMap &changed)>;
/// What a person does in the settings window, `window`.
using Act = std::function<void(QWidget *window)>;

/// Presses `name` in `window` as an assistive tool does (its accessible press action), which
/// leaves the keyboard where it is.
void pressForAnAssistiveTool(QWidget *window, const QString &name)
{
    auto *button = window->findChild<QAbstractButton *>(name);
    QVERIFY(button);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    QVERIFY(face && face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

/// Puts the keyboard on `name` and presses `key` there.
void pressKeyOn(QWidget *window, const QString &name, int key)
{
    auto *control = window->findChild<QWidget *>(name);
    QVERIFY2(control && control->isVisible(), qPrintable(name));
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    PageDriver::pressKey(control, key);
}

} // namespace

Q_DECLARE_METATYPE(Expectation)
Q_DECLARE_METATYPE(Act)

class TestMainWindow : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeAudioServerProbe> m_audio = std::make_shared<FakeAudioServerProbe>();
    std::shared_ptr<FakeWhisperEngineLayer> m_whisper = std::make_shared<FakeWhisperEngineLayer>();

    void setStepsOpen(bool open) { m_audio->available = !open; }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        // As the app does.
        ComboBoxAccessible::install();
        ButtonKeys::install();
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        Settings::setValue(u"llmProvider"_s, u"ollama"_s);
        Backends::install({.inputAccess = std::make_shared<FakeInputAccess>(),
                           .accessibilityStatus = std::make_shared<FakeAccessibilityStatus>(),
                           .audioServerProbe = m_audio,
                           .whisperEngineLayer = m_whisper});
    }

    void sidebarItems_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("section");
        QTest::newRow("modes") << int(SidebarItem::modes) << u"modes"_s << u"Modes"_s
                               << u"antenna.radiowaves.left.and.right"_s << u"Features"_s;
        QTest::newRow("meeting") << int(SidebarItem::meeting) << u"meeting"_s << u"Meeting"_s << u"mic.fill"_s
                                 << u"Features"_s;
        QTest::newRow("dictionary") << int(SidebarItem::dictionary) << u"dictionary"_s << u"Dictionary"_s
                                    << u"character.book.closed"_s << u"Features"_s;
        QTest::newRow("provider") << int(SidebarItem::provider) << u"provider"_s << u"Provider"_s << u"cpu"_s
                                  << u"Settings"_s;
        QTest::newRow("general") << int(SidebarItem::general) << u"general"_s << u"General"_s << u"gearshape"_s
                                 << u"Settings"_s;
        QTest::newRow("logs") << int(SidebarItem::logs) << u"logs"_s << u"Logs"_s << u"doc.text"_s << u"Auxiliary"_s;
    }

    void sidebarItems()
    {
        QFETCH(int, item);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(QString, section);
        const auto page = SidebarItem(item);
        QCOMPARE(SidebarItems::rawValue(page), raw);
        QCOMPARE(SidebarItems::fromRawValue(raw), std::optional(page));
        QCOMPARE(SidebarItems::label(page), label);
        QCOMPARE(SidebarItems::icon(page), icon);
        QCOMPARE(SidebarSections::rawValue(SidebarItems::section(page)), section);
        QVERIFY(SidebarSections::items(SidebarItems::section(page)).contains(page));
    }

    void unknownRawValuesGiveNothing()
    {
        QCOMPARE(SidebarItems::fromRawValue(u"Modes"_s), std::nullopt);
        QCOMPARE(SidebarSections::fromRawValue(u"features"_s), std::nullopt);
        QCOMPARE(SidebarSections::items(SidebarSection::features),
                 (QList<SidebarItem>{SidebarItem::modes, SidebarItem::meeting, SidebarItem::dictionary}));
    }

    void firstShowBuildsTheWindow_data()
    {
        QTest::addColumn<std::optional<SidebarItem>>("page");
        QTest::addColumn<int>("expected");
        QTest::newRow("no page: first page") << std::optional<SidebarItem>() << int(SidebarItem::modes);
        QTest::newRow("provider page") << std::optional(SidebarItem::provider) << int(SidebarItem::provider);
    }

    void firstShowBuildsTheWindow()
    {
        QFETCH(std::optional<SidebarItem>, page);
        QFETCH(int, expected);
        setStepsOpen(false);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        QVERIFY(!controller.window());
        controller.show(updater, state, page);
        QWidget *window = controller.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), u"Murmelquill"_s);
        QCOMPARE(window->size(), QSize(800, 600));
        QCOMPARE(window->minimumSize(), QSize(700, 500));
        const QPoint offCentre =
            window->geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 4, qPrintable(u"%1,%2"_s.arg(offCentre.x()).arg(offCentre.y())));
        QCOMPARE(int(controller.mainView()->selectedItem()), expected);
        QVERIFY(!controller.mainView()->showsOnboarding());
        QVERIFY(!window->findChild<QWidget *>(u"onboardingOverlay"_s));
        QCOMPARE(controller.mainView()->detailPage()->objectName(),
                 u"page-"_s + SidebarItems::rawValue(SidebarItem(expected)));
        // Sidebar: three sections, six pages, in order.
        auto *sidebar = window->findChild<QTreeWidget *>(u"sidebar"_s);
        QCOMPARE(sidebar->topLevelItemCount(), 3);
        QCOMPARE(sidebar->topLevelItem(1)->text(0), u"Settings"_s);
        QCOMPARE(sidebar->topLevelItem(1)->child(0)->text(0), u"Provider"_s);
        Screenshot::save(window, u"settings-window-"_s + SidebarItems::rawValue(SidebarItem(expected)));
    }

    void closeHidesAndReopenKeepsThePage()
    {
        setStepsOpen(true);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        controller.show(updater, state);
        MainView *view = controller.mainView();
        QVERIFY(view->showsOnboarding());
        QVERIFY(controller.window()->findChild<QWidget *>(u"onboardingOverlay"_s));
        Screenshot::save(controller.window(), u"settings-window-wizard"_s);

        // Clicking a sidebar row selects that page, built afresh.
        auto *sidebar = controller.window()->findChild<QTreeWidget *>(u"sidebar"_s);
        sidebar->setCurrentItem(sidebar->topLevelItem(0)->child(2));
        QCOMPARE(view->selectedItem(), SidebarItem::dictionary);
        QCOMPARE(view->detailPage()->objectName(), u"page-dictionary"_s);

        QVERIFY(controller.window()->close());
        QVERIFY(!controller.window()->isVisible());
        controller.show(updater, state);
        QVERIFY(controller.window()->isVisible());
        QCOMPARE(controller.mainView(), view); // unchanged: same page, same wizard
        QCOMPARE(view->selectedItem(), SidebarItem::dictionary);

        // The wizard's skip, on its test step once the microphone is there, hides the overlay.
        m_audio->available = true;
        controller.window()->findChild<QPushButton *>(u"openSettings"_s)->click();
        QPushButton *skip = nullptr;
        QTRY_VERIFY((skip = controller.window()->findChild<QPushButton *>(u"skip"_s)) && skip->isVisible());
        skip->click();
        QVERIFY(!view->showsOnboarding());

        // A page given: rebuilt on it with freshly computed steps.
        setStepsOpen(false);
        controller.show(updater, state, SidebarItem::provider);
        QVERIFY(controller.mainView() != view);
        QCOMPARE(controller.mainView()->selectedItem(), SidebarItem::provider);
        QVERIFY(!controller.mainView()->showsOnboarding());
        setStepsOpen(true);
        controller.show(updater, state, SidebarItem::general);
        QVERIFY(controller.mainView()->showsOnboarding());
        QCOMPARE(controller.mainView()->onboardingSteps(),
                 (QList<OnboardingStep>{OnboardingStep::microphone, OnboardingStep::testRecording}));
    }

    void everyPageIsBuiltAfreshWhenChosen_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("className");
        QTest::newRow("modes") << int(SidebarItem::modes) << u"ModeManagerView"_s;
        QTest::newRow("meeting") << int(SidebarItem::meeting) << u"MeetingView"_s;
        QTest::newRow("dictionary") << int(SidebarItem::dictionary) << u"DictionaryPageView"_s;
        QTest::newRow("provider") << int(SidebarItem::provider) << u"ProviderPageView"_s;
        QTest::newRow("general") << int(SidebarItem::general) << u"GeneralPageView"_s;
        QTest::newRow("logs") << int(SidebarItem::logs) << u"LogsPageView"_s;
    }

    void everyPageIsBuiltAfreshWhenChosen()
    {
        QFETCH(int, item);
        QFETCH(QString, className);
        setStepsOpen(false);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        controller.show(updater, state, SidebarItem(item));
        MainView *view = controller.mainView();
        QPointer<QWidget> page = view->detailPage();
        QCOMPARE(QString::fromLatin1(page->metaObject()->className()), className);
        QVERIFY(page->isVisible());
        // Every sidebar row carries its icon, drawn when the theme has none.
        auto *sidebar = controller.window()->findChild<QTreeWidget *>(u"sidebar"_s);
        for (int s = 0; s < sidebar->topLevelItemCount(); ++s) {
            for (int i = 0; i < sidebar->topLevelItem(s)->childCount(); ++i)
                QVERIFY(!sidebar->topLevelItem(s)->child(i)->icon(0).isNull());
        }
        QCoreApplication::processEvents();
        Screenshot::save(controller.window(), u"settings-window-page-"_s + SidebarItems::rawValue(SidebarItem(item)));

        // Away and back: a new page, the old one gone.
        const SidebarItem other = SidebarItem(item) == SidebarItem::logs ? SidebarItem::modes : SidebarItem::logs;
        view->setSelectedItem(other);
        view->setSelectedItem(SidebarItem(item));
        QTRY_VERIFY(!page);
        QCOMPARE(QString::fromLatin1(view->detailPage()->metaObject()->className()), className);
    }

    void everyTabStopIsNamedAfterItsLabel_data() { everyPageIsBuiltAfreshWhenChosen_data(); }

    void everyTabStopIsNamedAfterItsLabel()
    {
        QFETCH(int, item);
        setStepsOpen(false);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        controller.show(updater, state, SidebarItem(item));
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCoreApplication::processEvents();
        auto *sidebar = window->findChild<QTreeWidget *>(u"sidebar"_s);
        sidebar->setFocus();
        // Round the whole Tab chain once: every stop is on screen and named, the name holding the
        // label a sighted person reads for it.
        QStringList stops;
        for (int i = 0; i < 80; ++i) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (i > 0 && focused == sidebar)
                break;
            const QString name = PageDriver::accessibleName(focused);
            const QString what = QString::fromLatin1(focused->metaObject()->className()) + u' ' + focused->objectName();
            // A drop-down is named by its label and read for its value, as a text field is.
            if (auto *combo = qobject_cast<QComboBox *>(focused)) {
                QAccessibleInterface *face = QAccessible::queryAccessibleInterface(combo);
                QCOMPARE(face->role(), QAccessible::ComboBox);
                QVERIFY2(face->textInterface(), qPrintable(what));
                QCOMPARE(face->textInterface()->text(0, face->textInterface()->characterCount()), combo->currentText());
                QVERIFY2(combo->currentText().isEmpty() || !name.contains(combo->currentText()),
                         qPrintable(u"%1 is named after its value \"%2\""_s.arg(what, name)));
            }
            QVERIFY2(focused->isVisible(), qPrintable(what));
            QVERIFY2(!name.isEmpty(), qPrintable(u"unnamed: "_s + what));
            for (const QString &label : visibleLabels(focused, window))
                QVERIFY2(name.contains(label, Qt::CaseInsensitive),
                         qPrintable(u"%1 is named \"%2\" under the label \"%3\""_s.arg(what, name, label)));
            stops.append(name);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QVERIFY2(QApplication::focusWidget() == sidebar, qPrintable(stops.join(u", "_s)));
    }

    void arrowsInTheSidebarGoFromPageToPage_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("Down from a section's last page passes its header")
            << int(SidebarItem::dictionary) << int(Qt::Key_Down) << int(SidebarItem::provider);
        QTest::newRow("Up from a section's first page passes its header")
            << int(SidebarItem::provider) << int(Qt::Key_Up) << int(SidebarItem::dictionary);
        QTest::newRow("Down into the last section")
            << int(SidebarItem::general) << int(Qt::Key_Down) << int(SidebarItem::logs);
        QTest::newRow("Up from the first page stays on it")
            << int(SidebarItem::modes) << int(Qt::Key_Up) << int(SidebarItem::modes);
        QTest::newRow("Down from the last page stays on it")
            << int(SidebarItem::logs) << int(Qt::Key_Down) << int(SidebarItem::logs);
        QTest::newRow("Home goes to the first page")
            << int(SidebarItem::general) << int(Qt::Key_Home) << int(SidebarItem::modes);
        QTest::newRow("End goes to the last page")
            << int(SidebarItem::meeting) << int(Qt::Key_End) << int(SidebarItem::logs);
    }

    void arrowsInTheSidebarGoFromPageToPage()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        setStepsOpen(false);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        controller.show(updater, state, SidebarItem(from));
        QVERIFY(QTest::qWaitForWindowActive(controller.window()));
        auto *sidebar = controller.window()->findChild<QTreeWidget *>(u"sidebar"_s);
        sidebar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sidebar, Qt::Key(key));
        const auto page = SidebarItem(to);
        QCOMPARE(controller.mainView()->selectedItem(), page);
        QCOMPARE(controller.mainView()->detailPage()->objectName(), u"page-"_s + SidebarItems::rawValue(page));
        // The highlight is on the page's row.
        QVERIFY(sidebar->currentItem());
        QCOMPARE(sidebar->currentItem()->text(0), SidebarItems::label(page));
        QVERIFY(sidebar->currentItem()->isSelected());
    }

    void returnPressesTheFocusedButtonOnEveryPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("steps"); // PageDriver steps on the window first
        QTest::addColumn<QString>("focused");   // the control that has the keyboard
        QTest::addColumn<int>("key");
        QTest::addColumn<Expectation>("then");
        const auto stored = [](const QString &key) {
            return Expectation([key](QWidget *, const QVariantMap &changed) { return changed.contains(key); });
        };
        const auto noSheet = [](QWidget *window) { return !window->findChild<EditEntrySheet *>(); };
        const QStringList aTerm{u"type|newTerm|Kubernetes"_s, u"click|addEntry"_s};
        const QStringList aTermInTheSheet = aTerm + QStringList{u"click|edit"_s, u"type|term|K8s"_s};

        QTest::newRow("Return on Add mode adds a mode") << int(SidebarItem::modes) << QStringList() << u"addMode"_s
                                                        << int(Qt::Key_Return) << stored(u"customModes"_s);
        QTest::newRow("Enter on the keypad on Start Recording starts a meeting (which wants a key)")
            << int(SidebarItem::meeting) << QStringList() << u"startRecording"_s << int(Qt::Key_Enter)
            << Expectation([](QWidget *window, const QVariantMap &) {
                   return window->findChild<QLabel *>(u"errorMessage"_s)->text().contains(u"API key"_s);
               });
        QTest::newRow("Return on Clear All empties the dictionary")
            << int(SidebarItem::dictionary) << aTerm << u"clearAll"_s << int(Qt::Key_Return)
            << Expectation([](QWidget *, const QVariantMap &changed) {
                   return changed.contains(u"personalDictionary"_s) && DictionaryManager::shared().entries().isEmpty();
               });
        QTest::newRow("Return on the edit sheet's Cancel closes it and keeps the term")
            << int(SidebarItem::dictionary) << aTermInTheSheet << u"cancel"_s << int(Qt::Key_Return)
            << Expectation([noSheet](QWidget *window, const QVariantMap &changed) {
                   return noSheet(window) && changed.isEmpty() &&
                          DictionaryManager::shared().entries().value(0).term == u"Kubernetes"_s;
               });
        QTest::newRow("Return on Copy copies the log")
            << int(SidebarItem::logs) << QStringList() << u"copy"_s << int(Qt::Key_Return)
            << Expectation([](QWidget *, const QVariantMap &) {
                   return QGuiApplication::clipboard()->text() != u"nothing copied"_s;
               });
        // A text field that uses Return keeps it.
        QTest::newRow("Return in the term field adds the term")
            << int(SidebarItem::dictionary) << QStringList{u"type|newTerm|Kubernetes"_s} << u"newTerm"_s
            << int(Qt::Key_Return) << stored(u"personalDictionary"_s);
        QTest::newRow("Return in the edit sheet's term field saves it")
            << int(SidebarItem::dictionary) << aTermInTheSheet << u"term"_s << int(Qt::Key_Return)
            << Expectation([noSheet](QWidget *window, const QVariantMap &changed) {
                   return noSheet(window) && changed.contains(u"personalDictionary"_s) &&
                          DictionaryManager::shared().entries().value(0).term == u"K8s"_s;
               });
    }

    void returnPressesTheFocusedButtonOnEveryPage()
    {
        QFETCH(int, page);
        QFETCH(QStringList, steps);
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(Expectation, then);
        setStepsOpen(false);
        DictionaryManager::shared().setEntries({});
        QGuiApplication::clipboard()->setText(u"nothing copied"_s);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        controller.show(updater, state, SidebarItem(page));
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        for (const QString &step : steps) {
            PageDriver::act(window, step);
            // The dictionary lays its rows out anew once the list changed.
            QCoreApplication::processEvents();
        }
        auto *control = window->findChild<QWidget *>(focused);
        QVERIFY(control);
        // The sheet is a window of its own, which has the keyboard while it shows.
        QVERIFY(QTest::qWaitForWindowActive(control->window()));
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const QVariantMap before = PageDriver::storedSettings();
        PageDriver::pressKey(control, key);
        QVERIFY(then(window, PageDriver::changedSettings(before, PageDriver::storedSettings())));
        DictionaryManager::shared().setEntries({});
    }

    // Where a control that was used goes away, the page puts the keyboard where it means it to be.
    // In the window a person has, Qt would hand it on down the Tab chain, which after the last
    // control of the page leads back to the start of the window; on the on-device model section,
    // built afresh when it shows, that is after any of its buttons.
    void theKeyboardStaysInThePageWhereAControlWent_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<Act>("act");
        QTest::addColumn<QString>("then"); // the accessible name of what has the keyboard
        const Act twoTerms = [](QWidget *window) {
            for (const QString &term : {u"Kubernetes"_s, u"Helm"_s}) {
                PageDriver::act(window, u"type|newTerm|"_s + term);
                PageDriver::act(window, u"click|addEntry"_s);
                QCoreApplication::processEvents();
            }
        };
        // Idle on Tiny, which is downloaded: Load and delete show.
        const auto idleOnTiny = [](QWidget *window) {
            WhisperModelManager &models = WhisperModelManager::shared();
            awaitTask(models.downloadModel(WhisperModelSize::tiny));
            PageDriver::act(window, u"pick|selectedSize|small"_s);
            models.deleteModel(WhisperModelSize::small);
            PageDriver::act(window, u"pick|selectedSize|tiny"_s);
            QTRY_VERIFY(PageDriver::shown(window, u"load"_s));
        };

        QTest::newRow("Clear All: in the term field")
            << int(SidebarItem::dictionary) << Act([twoTerms](QWidget *window) {
                   twoTerms(window);
                   pressKeyOn(window, u"clearAll"_s, Qt::Key_Space);
                   QTRY_VERIFY(DictionaryManager::shared().entries().isEmpty());
               })
            << u"Term"_s;
        QTest::newRow("Save in the sheet an assistive tool opened, the keyboard in the term field: on the term")
            << int(SidebarItem::dictionary) << Act([twoTerms](QWidget *window) {
                   twoTerms(window);
                   window->findChild<QWidget *>(u"newTerm"_s)->setFocus(Qt::TabFocusReason);
                   pressForAnAssistiveTool(window->findChild<TermRow *>(), u"edit"_s);
                   QTRY_VERIFY(window->findChild<EditEntrySheet *>());
                   auto *sheet = window->findChild<EditEntrySheet *>();
                   QVERIFY(QTest::qWaitForWindowActive(sheet));
                   auto *term = sheet->findChild<QLineEdit *>(u"term"_s);
                   term->setFocus();
                   term->selectAll();
                   QTest::keyClicks(term, u"K8s"_s);
                   PageDriver::pressKey(term, Qt::Key_Return);
                   QTRY_VERIFY(!window->findChild<EditEntrySheet *>());
                   // The desktop gives the window back the keyboard.
                   window->activateWindow();
                   QVERIFY(QTest::qWaitForWindowActive(window));
                   QCoreApplication::processEvents();
               })
            << u"K8s"_s;
        QTest::newRow("Load on the device: on the size picker")
            << int(SidebarItem::provider) << Act([idleOnTiny](QWidget *window) {
                   idleOnTiny(window);
                   pressKeyOn(window, u"load"_s, Qt::Key_Space);
                   QTRY_COMPARE(WhisperModelManager::shared().downloadState(), WhisperDownloadState::ready());
               })
            << u"Model Size"_s;
        QTest::newRow("Download on the device, while it runs: on the size picker")
            << int(SidebarItem::provider) << Act([this](QWidget *window) {
                   m_whisper->holdDownloads = true;
                   PageDriver::act(window, u"pick|selectedSize|small"_s);
                   pressKeyOn(window, u"download"_s, Qt::Key_Space);
                   QTRY_COMPARE(WhisperModelManager::shared().downloadState().kind(),
                                WhisperDownloadState::Kind::downloading);
               })
            << u"Model Size"_s;
    }

    void theKeyboardStaysInThePageWhereAControlWent()
    {
        QFETCH(int, page);
        QFETCH(Act, act);
        QFETCH(QString, then);
        setStepsOpen(false);
        DictionaryManager::shared().setEntries({});
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        auto restore = qScopeGuard([this] {
            DictionaryManager::shared().setEntries({});
            m_whisper->release();
            using Kind = WhisperDownloadState::Kind;
            QTRY_VERIFY(WhisperModelManager::shared().downloadState().kind() != Kind::downloading &&
                        WhisperModelManager::shared().downloadState().kind() != Kind::loading);
            for (const WhisperModelSize size : WhisperModelSizes::allCases)
                WhisperModelManager::shared().deleteModel(size);
            Settings::remove(u"whisperModelSize"_s);
        });
        controller.show(updater, state, SidebarItem(page));
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        act(window);
        if (QTest::currentTestFailed())
            return;
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(PageDriver::accessibleName(focused), then);
        QVERIFY(controller.mainView()->detailPage()->isAncestorOf(focused));
    }

    void thePageUnderTheWizardShowsWhatItSaved()
    {
        setStepsOpen(false);
        Settings::setValue(u"transcriptionProvider"_s, u"openai"_s);
        Settings::setValue(u"llmProvider"_s, u"deepseek"_s);
        Settings::setValue(u"llmModel"_s, u"deepseek-reasoner"_s);
        KeychainService::clearCache();
        awaitTask(KeychainService::loadFromStore(std::make_shared<FakeSecretStore>(), std::chrono::seconds(5)));
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        controller.show(updater, state, SidebarItem::provider);
        MainView *view = controller.mainView();
        QVERIFY(view->showsOnboarding());
        QPointer<QWidget> before = view->detailPage();
        QVERIFY(!before->isEnabled()); // nothing under the card takes keys or clicks
        auto *wizard = controller.window()->findChild<OnboardingView *>();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::apiKey);
        wizard->stepView()->findChild<QLineEdit *>(u"openAIKey"_s)->setText(u"sk-from-the-wizard"_s);
        wizard->stepView()->findChild<QPushButton *>(u"saveOpenAIKey"_s)->click();
        QTRY_COMPARE(wizard->currentStep(), OnboardingStep::testRecording);
        wizard->findChild<QPushButton *>(u"done"_s)->click();

        // The page was built before the wizard stored the key and reset the model; it starts afresh.
        QTRY_VERIFY(!before);
        QWidget *page = view->detailPage();
        QVERIFY(page->isEnabled());
        QCOMPARE(page->findChild<QLineEdit *>(u"openAIKey"_s)->text(), u"sk-from-the-wizard"_s);
        QCOMPARE(page->findChild<QComboBox *>(u"llmModel"_s)->currentText(), u"deepseek-flash"_s);
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        Settings::setValue(u"llmProvider"_s, u"ollama"_s);
        Settings::remove(u"llmModel"_s);
    }

    void windowCannotShrinkBelowItsMinimum()
    {
        setStepsOpen(false);
        UpdaterService updater;
        RecordingPanelController panel;
        AppStateManager state(&panel);
        MainWindowController controller;
        controller.show(updater, state);
        controller.window()->resize(300, 200);
        QCOMPARE(controller.window()->size(), QSize(700, 500));
    }
};

MQ_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
