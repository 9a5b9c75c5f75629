#include "ui/main/MainView.h"

#include "polish/DictionaryManager.h"
#include "polish/ModeManager.h"
#include "ui/common/SectionedTree.h"
#include "ui/common/SymbolIcon.h"
#include "ui/main/pages/DictionaryPageView.h"
#include "ui/main/pages/GeneralPageView.h"
#include "ui/main/pages/LogsPageView.h"
#include "ui/main/pages/ModeManagerView.h"
#include "ui/main/pages/ProviderPageView.h"
#include "ui/meeting/MeetingView.h"
#include "ui/onboarding/OnboardingView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int itemRole = Qt::UserRole + 1;

/// Dims the window and swallows clicks, so only the card in its middle can be used.
class DimLayer : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 77));
    }
};

} // namespace

MainView::MainView(UpdaterService &updaterService, AppStateManager &appStateManager,
                   MeetingSessionManager &meetingSessionManager, QList<OnboardingStep> onboardingSteps,
                   SidebarItem initialPage, QWidget *parent)
    : QWidget(parent), m_updaterService(updaterService), m_appStateManager(appStateManager),
      m_meetingSessionManager(meetingSessionManager), m_onboardingSteps(std::move(onboardingSteps)),
      m_selectedItem(initialPage), m_showOnboarding(!m_onboardingSteps.isEmpty())
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildSidebar());
    auto *detail = new QWidget(splitter);
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(detail);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 620});
    layout->addWidget(splitter);
    m_base = splitter;

    setSelectedItem(initialPage);
    if (m_showOnboarding) {
        // The card owns the keyboard: nothing under it takes focus, keys or clicks.
        m_base->setEnabled(false);
        m_overlay = buildOnboardingOverlay();
    }
}

QWidget *MainView::buildSidebar()
{
    m_sidebar = new SectionedTree(this);
    m_sidebar->setObjectName(u"sidebar"_s);
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setItemsExpandable(false);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setAccessibleName(u"Pages"_s);
    m_sidebar->setMinimumWidth(150);
    m_sidebar->setMaximumWidth(220);
    for (const SidebarSection section : SidebarSections::allCases) {
        auto *header = new QTreeWidgetItem(m_sidebar, {SidebarSections::rawValue(section)});
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = header->font(0);
        font.setBold(true);
        header->setFont(0, font);
        for (const SidebarItem item : SidebarSections::items(section)) {
            auto *row = new QTreeWidgetItem(header, {SidebarItems::label(item)});
            row->setIcon(0, SymbolIcon::icon(SidebarItems::icon(item)));
            row->setData(0, itemRole, SidebarItems::rawValue(item));
        }
    }
    m_sidebar->expandAll();
    // The selection, not the current row: mouse, keys and assistive tools all set the selection.
    connect(m_sidebar, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = m_sidebar->selectedItems();
        if (selected.isEmpty())
            return;
        if (const auto item = SidebarItems::fromRawValue(selected.first()->data(0, itemRole).toString()))
            setSelectedItem(*item);
    });
    return m_sidebar;
}

void MainView::setSelectedItem(SidebarItem item)
{
    const bool changed = item != m_selectedItem || !m_detailPage;
    m_selectedItem = item;
    const QSignalBlocker blocker(m_sidebar);
    for (int s = 0; s < m_sidebar->topLevelItemCount(); ++s) {
        QTreeWidgetItem *header = m_sidebar->topLevelItem(s);
        for (int i = 0; i < header->childCount(); ++i) {
            QTreeWidgetItem *row = header->child(i);
            if (row->data(0, itemRole).toString() == SidebarItems::rawValue(item) && !row->isSelected())
                m_sidebar->setCurrentItem(row);
        }
    }
    if (!changed)
        return;
    // Only the selected page exists; it starts afresh each time it is chosen.
    if (m_detailPage) {
        m_detailLayout->removeWidget(m_detailPage);
        m_detailPage->deleteLater();
    }
    m_detailPage = buildPage(item);
    m_detailLayout->addWidget(m_detailPage);
}

QWidget *MainView::buildPage(SidebarItem item)
{
    QWidget *page = nullptr;
    switch (item) {
    case SidebarItem::modes:
        page = new ModeManagerView(ModeManager::shared(), this);
        break;
    case SidebarItem::meeting:
        page = new MeetingView(m_meetingSessionManager, this);
        break;
    case SidebarItem::dictionary:
        page = new DictionaryPageView(DictionaryManager::shared(), this);
        break;
    case SidebarItem::provider:
        page = new ProviderPageView(this);
        break;
    case SidebarItem::general:
        page = new GeneralPageView(m_updaterService, m_appStateManager, this);
        break;
    case SidebarItem::logs:
        page = new LogsPageView(this);
        break;
    }
    page->setObjectName(u"page-"_s + SidebarItems::rawValue(item));
    return page;
}

QWidget *MainView::buildOnboardingOverlay()
{
    auto *overlay = new DimLayer(this);
    overlay->setObjectName(u"onboardingOverlay"_s);
    auto *outer = new QVBoxLayout(overlay);
    auto *wizard = new OnboardingView(m_onboardingSteps, m_appStateManager, overlay);
    // Hidden at once, deleted later: Skip and Done live inside the card.
    connect(wizard, &OnboardingView::completed, this, &MainView::hideOnboarding);
    outer->addWidget(wizard, 0, Qt::AlignCenter);
    overlay->setGeometry(rect());
    overlay->raise();
    overlay->show();
    return overlay;
}

void MainView::hideOnboarding()
{
    m_showOnboarding = false;
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    m_base->setEnabled(true);
    // The page under the card was built before the wizard saved anything: it starts afresh,
    // showing the keys and choices as they are now.
    if (m_detailPage) {
        m_detailLayout->removeWidget(m_detailPage);
        m_detailPage->deleteLater();
        m_detailPage = nullptr;
    }
    setSelectedItem(m_selectedItem);
    m_sidebar->setFocus(Qt::OtherFocusReason);
}

void MainView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
}
