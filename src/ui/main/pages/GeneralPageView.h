#pragma once

#include <QString>
#include <QWidget>

#include "ui/main/pages/FormPage.h"

class AppStateManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class UpdaterService;

/// The general page: the hold-to-record key (stored in "hotkey" and announced with the
/// hotkey-changed notification), launching at login (held by the desktop's login item) and
/// the update checks. Main thread.
class GeneralPageView : public FormPage
{
    Q_OBJECT
public:
    GeneralPageView(UpdaterService &updaterService, AppStateManager &appStateManager, QWidget *parent = nullptr);

    QString hotkey() const { return m_hotkey; }
    bool launchAtLogin() const { return m_launchAtLogin; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setHotkey(const QString &rawValue);
    void setLaunchAtLogin(bool enabled);
    void showLaunchAtLogin(bool enabled);
    /// `html`: rich text whose outside parts are escaped.
    void showUpdateResult(const QString &html);

    UpdaterService &m_updaterService;
    AppStateManager &m_appStateManager;
    QString m_hotkey;
    bool m_launchAtLogin = false;
    bool m_appeared = false;

    QComboBox *m_hotkeyPicker;
    QCheckBox *m_launchAtLoginSwitch;
    QCheckBox *m_automaticChecks;
    QPushButton *m_checkNow;
    QLabel *m_updateResult;
};
