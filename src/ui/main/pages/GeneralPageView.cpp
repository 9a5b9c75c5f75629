#include "ui/main/pages/GeneralPageView.h"

#include "dictation/HotkeyChoice.h"
#include "foundation/FileLogger.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsKeys.h"
#include "platform/Backends.h"
#include "platform/LoginItem.h"
#include "services/UpdaterService.h"
#include "ui/common/PageStyle.h"
#include "ui/main/pages/FormSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

GeneralPageView::GeneralPageView(UpdaterService &updaterService, AppStateManager &appStateManager, QWidget *parent)
    : FormPage(parent), m_updaterService(updaterService), m_appStateManager(appStateManager),
      m_hotkey(Settings::get(SettingsKeys::hotkey))
{
    setObjectName(u"GeneralPageView"_s);

    auto *general = addSection(new FormSection(u"General"_s));
    m_hotkeyPicker = PageStyle::picker(u"hotkey"_s, u"Hold-to-record key"_s);
    for (const HotkeyChoice choice : HotkeyChoice::allCases())
        m_hotkeyPicker->addItem(choice.label(), choice.rawValue());
    // A stored value that is none of the choices stays as it is: no entry is selected.
    m_hotkeyPicker->setCurrentIndex(m_hotkeyPicker->findData(m_hotkey));
    general->addRow(u"Hold-to-record key"_s, m_hotkeyPicker);
    m_launchAtLoginSwitch = new QCheckBox(u"Launch at login"_s);
    m_launchAtLoginSwitch->setObjectName(u"launchAtLogin"_s);
    m_launchAtLoginSwitch->setAccessibleName(u"Launch at login"_s);
    general->addRow(m_launchAtLoginSwitch);

    auto *updates = addSection(new FormSection(u"Updates"_s));
    m_automaticChecks = new QCheckBox(u"Automatically check for updates"_s);
    m_automaticChecks->setObjectName(u"automaticallyChecksForUpdates"_s);
    m_automaticChecks->setAccessibleName(u"Automatically check for updates"_s);
    m_automaticChecks->setChecked(m_updaterService.automaticallyChecksForUpdates());
    updates->addRow(m_automaticChecks);
    m_checkNow = new QPushButton(u"Check Now"_s);
    m_checkNow->setObjectName(u"checkForUpdates"_s);
    m_checkNow->setAccessibleName(u"Check Now"_s);
    m_checkNow->setAutoDefault(false);
    m_checkNow->setEnabled(m_updaterService.canCheckForUpdates());
    updates->addRow({m_checkNow, nullptr});
    m_updateResult = new QLabel;
    m_updateResult->setObjectName(u"updateResult"_s);
    // Rich text for the download link; every outside text in it is escaped.
    m_updateResult->setTextFormat(Qt::RichText);
    m_updateResult->setOpenExternalLinks(true);
    m_updateResult->setWordWrap(true);
    m_updateResult->hide();
    updates->addRow(m_updateResult);
    if (UpdaterService::feedUrl().isEmpty())
        updates->setFooter(u"Updates come from your distribution or from the source this build was made from."_s);

    connect(m_hotkeyPicker, &QComboBox::currentIndexChanged, this,
            [this](int index) { setHotkey(m_hotkeyPicker->itemData(index).toString()); });
    connect(m_launchAtLoginSwitch, &QCheckBox::toggled, this, &GeneralPageView::setLaunchAtLogin);
    connect(m_automaticChecks, &QCheckBox::toggled, this,
            [this](bool on) { m_updaterService.setAutomaticallyChecksForUpdates(on); });
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        m_updateResult->hide();
        m_updaterService.checkForUpdates();
    });
    connect(&m_updaterService, &UpdaterService::canCheckForUpdatesChanged, m_checkNow, &QPushButton::setEnabled);
    connect(&m_updaterService, &UpdaterService::updateAvailable, this,
            [this](const QString &version, const QUrl &page) {
                const QString link = page.toString(QUrl::FullyEncoded).toHtmlEscaped();
                showUpdateResult(u"Murmelquill %1 is available: <a href=\"%2\">%3</a>"_s.arg(
                    version.toHtmlEscaped(), link, page.toDisplayString().toHtmlEscaped()));
            });
    connect(&m_updaterService, &UpdaterService::noUpdateAvailable, this,
            [this] { showUpdateResult(u"Murmelquill is up to date."_s); });
    connect(&m_updaterService, &UpdaterService::checkFailed, this, [this](const QString &message) {
        showUpdateResult(u"The update check failed: "_s + message.toHtmlEscaped());
    });
}

void GeneralPageView::showEvent(QShowEvent *event)
{
    FormPage::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    // Only shows the state: reading it must not register or unregister anything.
    showLaunchAtLogin(Backends::installed()->loginItem->status() == LoginItem::Status::enabled);
}

void GeneralPageView::setHotkey(const QString &rawValue)
{
    if (rawValue.isEmpty() || rawValue == m_hotkey)
        return;
    m_hotkey = rawValue;
    Settings::set(SettingsKeys::hotkey, rawValue);
    NotificationCenter::shared().postHotkeyChanged();
}

void GeneralPageView::setLaunchAtLogin(bool enabled)
{
    m_launchAtLogin = enabled;
    try {
        if (enabled)
            Backends::installed()->loginItem->registerItem();
        else
            Backends::installed()->loginItem->unregisterItem();
    } catch (const std::exception &error) {
        Log::error(u"[Murmelquill] Failed to set launch at login: "_s + QString::fromUtf8(error.what()));
        // Back to the previous position without asking the login item again.
        showLaunchAtLogin(!enabled);
    }
}

void GeneralPageView::showLaunchAtLogin(bool enabled)
{
    m_launchAtLogin = enabled;
    const QSignalBlocker blocker(m_launchAtLoginSwitch);
    m_launchAtLoginSwitch->setChecked(enabled);
}

void GeneralPageView::showUpdateResult(const QString &html)
{
    m_updateResult->setText(html);
    m_updateResult->show();
}
