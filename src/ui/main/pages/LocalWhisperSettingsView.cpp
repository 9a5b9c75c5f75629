#include "ui/main/pages/LocalWhisperSettingsView.h"

#include "foundation/SettingsKeys.h"
#include "speech/WhisperDownloadState.h"
#include "speech/WhisperModelManager.h"
#include "ui/common/PageStyle.h"
#include "ui/common/SymbolIcon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Detached: the store reports a failed load through its own state.
QCoro::Task<void> loadDroppingFailure(WhisperModelManager *manager, WhisperModelSize size)
{
    try {
        co_await manager->loadModel(size);
    } catch (...) {
    }
}

QCoro::Task<void> downloadDetached(WhisperModelManager *manager, WhisperModelSize size)
{
    try {
        co_await manager->downloadModel(size);
    } catch (...) {
    }
}

} // namespace

LocalWhisperSettingsView::LocalWhisperSettingsView(WhisperModelManager &modelManager, QWidget *parent)
    : FormSection(u"Local Whisper Model"_s, parent), m_modelManager(modelManager),
      m_selectedSize(WhisperModelSizes::fromRawValue(Settings::get(SettingsKeys::whisperModelSize))
                         .value_or(WhisperModelSize::base))
{
    setObjectName(u"LocalWhisperSettingsView"_s);
    setFooter(u"On-device transcription. No internet required after model download."_s);

    m_sizePicker = PageStyle::picker(u"selectedSize"_s, u"Model Size"_s, this);
    for (const WhisperModelSize size : WhisperModelSizes::allCases)
        m_sizePicker->addItem(WhisperModelSizes::displayName(size), WhisperModelSizes::rawValue(size));
    m_sizePicker->setCurrentIndex(m_sizePicker->findData(WhisperModelSizes::rawValue(m_selectedSize)));
    addRow(u"Model Size"_s, m_sizePicker);

    auto *statusView = new QWidget(this);
    statusView->setObjectName(u"statusView"_s);
    auto *status = new QHBoxLayout(statusView);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    m_statusIcon = new QLabel(statusView);
    m_statusIcon->setObjectName(u"statusIcon"_s);
    m_statusText = new QLabel(statusView);
    m_statusText->setObjectName(u"statusText"_s);
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setWordWrap(true);
    m_statusText->setFont(PageStyle::captionFont(m_statusText->font()));
    // At most two lines: long store errors are cut rather than pushing the buttons away.
    m_statusText->setMaximumHeight(QFontMetrics(m_statusText->font()).lineSpacing() * 2 + 2);
    m_progress = new QProgressBar(statusView);
    m_progress->setObjectName(u"downloadProgress"_s);
    m_progress->setAccessibleName(u"Download progress"_s);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(80);
    m_spinner = new QProgressBar(statusView);
    m_spinner->setObjectName(u"loadingSpinner"_s);
    m_spinner->setAccessibleName(u"Loading"_s);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 12);
    status->addWidget(m_statusIcon);
    status->addWidget(m_progress);
    status->addWidget(m_spinner);
    status->addWidget(m_statusText, 1);

    auto *actionButton = new QWidget(this);
    actionButton->setObjectName(u"actionButton"_s);
    auto *actions = new QHBoxLayout(actionButton);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    const auto button = [&](const QString &name, const QString &text, const QString &accessibleName) {
        auto *b = new QPushButton(text, actionButton);
        b->setObjectName(name);
        b->setAccessibleName(accessibleName);
        b->setAutoDefault(false);
        actions->addWidget(b);
        return b;
    };
    m_load = button(u"load"_s, u"Load"_s, u"Load model"_s);
    m_delete = button(u"delete"_s, QString(), u"Delete model"_s);
    m_delete->setIcon(SymbolIcon::icon(u"trash"_s, PageStyle::red()));
    m_delete->setToolTip(u"Delete model"_s);
    m_download = button(u"download"_s, u"Download"_s, u"Download model"_s);
    m_retry = button(u"retry"_s, u"Retry"_s, u"Retry"_s);
    m_activeIcon = new QLabel(actionButton);
    m_activeIcon->setPixmap(SymbolIcon::icon(u"waveform"_s, PageStyle::green()).pixmap(14, 14));
    m_activeText = new QLabel(u"Active"_s, actionButton);
    m_activeText->setObjectName(u"active"_s);
    m_activeText->setFont(PageStyle::captionFont(m_activeText->font()));
    PageStyle::setTextColor(m_activeText, PageStyle::green());
    actions->addWidget(m_activeIcon);
    actions->addWidget(m_activeText);

    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(statusView, 1);
    rowLayout->addWidget(actionButton);
    addRow(row);

    connect(m_sizePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto size = WhisperModelSizes::fromRawValue(m_sizePicker->itemData(index).toString());
        if (!size)
            return;
        m_selectedSize = *size;
        Settings::set(SettingsKeys::whisperModelSize, WhisperModelSizes::rawValue(*size));
        refresh();
    });
    connect(m_load, &QPushButton::clicked, this, &LocalWhisperSettingsView::load);
    connect(m_delete, &QPushButton::clicked, this, &LocalWhisperSettingsView::deleteModel);
    connect(m_download, &QPushButton::clicked, this, &LocalWhisperSettingsView::download);
    connect(m_retry, &QPushButton::clicked, this, &LocalWhisperSettingsView::retry);
    connect(&m_modelManager, &WhisperModelManager::downloadStateChanged, this, &LocalWhisperSettingsView::refresh);
    connect(&m_modelManager, &WhisperModelManager::downloadedModelsChanged, this, [this] {
        refreshSizeEntries();
        refresh();
    });
    refreshSizeEntries();
    refresh();
}

int LocalWhisperSettingsView::percent(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    // The store keeps whole percents as fractions (0.29); the small allowance keeps their
    // binary rounding (28.999...) from showing one percent less.
    return int(std::floor(std::clamp(progress, 0.0, 1.0) * 100 + 1e-9));
}

QString LocalWhisperSettingsView::percentText(double progress)
{
    return QString::number(percent(progress)) + u'%';
}

void LocalWhisperSettingsView::refreshSizeEntries()
{
    const QIcon downloaded = SymbolIcon::icon(u"checkmark.circle.fill"_s, PageStyle::green());
    for (int i = 0; i < m_sizePicker->count(); ++i) {
        const auto size = WhisperModelSizes::fromRawValue(m_sizePicker->itemData(i).toString());
        m_sizePicker->setItemIcon(i, size && m_modelManager.isDownloaded(*size) ? downloaded : QIcon());
    }
}

void LocalWhisperSettingsView::refresh()
{
    using Kind = WhisperDownloadState::Kind;
    const WhisperDownloadState state = m_modelManager.downloadState();
    const bool downloaded = m_modelManager.isDownloaded(m_selectedSize);
    const Kind kind = state.kind();

    QString symbol;
    QColor color = PageStyle::secondaryColor();
    QString text;
    switch (kind) {
    case Kind::downloading:
        text = percentText(state.progress());
        m_progress->setValue(percent(state.progress()));
        break;
    case Kind::error:
        symbol = u"exclamationmark.triangle"_s;
        color = PageStyle::red();
        text = state.message();
        break;
    case Kind::idle:
        symbol = downloaded ? u"checkmark.circle"_s : u"arrow.down.circle"_s;
        color = downloaded ? PageStyle::green() : PageStyle::secondaryColor();
        text = downloaded ? u"Downloaded"_s : u"Not downloaded"_s;
        break;
    case Kind::loading:
        text = u"Loading…"_s;
        break;
    case Kind::ready:
        symbol = u"checkmark.circle.fill"_s;
        color = PageStyle::green();
        text = u"Ready"_s;
        break;
    }
    m_statusIcon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        m_statusIcon->setPixmap(SymbolIcon::icon(symbol, color).pixmap(14, 14));
    m_statusText->setText(text);
    m_statusText->setToolTip(kind == Kind::error ? text : QString());
    PageStyle::setTextColor(m_statusText, color);
    m_progress->setVisible(kind == Kind::downloading);
    m_spinner->setVisible(kind == Kind::loading);

    // Hidden, never deleted: a button may be the one whose click changed the state. The keyboard
    // on a button that hides goes to one shown in its place, else to the size picker: Qt would
    // hand it on down the Tab chain, and on the way to Delete. The new ones show first.
    const std::pair<QPushButton *, bool> buttons[] = {{m_load, kind == Kind::idle && downloaded},
                                                      {m_download, kind == Kind::idle && !downloaded},
                                                      {m_retry, kind == Kind::error},
                                                      {m_delete, kind == Kind::idle && downloaded}};
    const QWidget *focused = window()->focusWidget();
    bool keyboardLeaves = false;
    QWidget *keeper = m_sizePicker;
    for (const auto &[button, shown] : buttons) {
        keyboardLeaves = keyboardLeaves || (button == focused && !shown);
        if (shown)
            button->setVisible(true);
        if (shown && button != m_delete && keeper == m_sizePicker)
            keeper = button;
    }
    if (keyboardLeaves)
        keeper->setFocus(Qt::OtherFocusReason);
    for (const auto &[button, shown] : buttons) {
        if (!shown)
            button->setVisible(false);
    }
    m_activeIcon->setVisible(kind == Kind::ready);
    m_activeText->setVisible(kind == Kind::ready);
}

void LocalWhisperSettingsView::load()
{
    loadDroppingFailure(&m_modelManager, m_selectedSize);
}

void LocalWhisperSettingsView::download()
{
    downloadDetached(&m_modelManager, m_selectedSize);
}

void LocalWhisperSettingsView::deleteModel()
{
    m_modelManager.deleteModel(m_selectedSize);
}

void LocalWhisperSettingsView::retry()
{
    if (m_modelManager.isDownloaded(m_selectedSize))
        load();
    else
        download();
}
