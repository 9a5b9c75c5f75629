#pragma once

#include "models/OnboardingStep.h"
#include "ui/common/SidebarItem.h"

#include <QList>
#include <QWidget>

class AppStateManager;
class MeetingSessionManager;
class QTreeWidget;
class QVBoxLayout;
class UpdaterService;

/// The settings window's content: the sidebar of pages in three sections, the selected page,
/// and the setup wizard over everything while setup steps are open. Main thread.
class MainView : public QWidget
{
    Q_OBJECT
public:
    MainView(UpdaterService &updaterService, AppStateManager &appStateManager,
             MeetingSessionManager &meetingSessionManager, QList<OnboardingStep> onboardingSteps,
             SidebarItem initialPage, QWidget *parent = nullptr);

    SidebarItem selectedItem() const { return m_selectedItem; }
    void setSelectedItem(SidebarItem item);
    bool showsOnboarding() const { return m_showOnboarding; }
    QList<OnboardingStep> onboardingSteps() const { return m_onboardingSteps; }
    /// The page widget on screen (only the selected page exists).
    QWidget *detailPage() const { return m_detailPage; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *buildPage(SidebarItem item);
    QWidget *buildOnboardingOverlay();
    void hideOnboarding();

    UpdaterService &m_updaterService;
    AppStateManager &m_appStateManager;
    MeetingSessionManager &m_meetingSessionManager;
    const QList<OnboardingStep> m_onboardingSteps;
    SidebarItem m_selectedItem;
    bool m_showOnboarding;
    QWidget *m_base = nullptr;
    QTreeWidget *m_sidebar = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QWidget *m_detailPage = nullptr;
    QWidget *m_overlay = nullptr;
};
