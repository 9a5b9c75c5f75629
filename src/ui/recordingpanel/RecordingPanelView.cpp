#include "ui/recordingpanel/RecordingPanelView.h"

#include "ui/recordingpanel/ActivitySpinner.h"
#include "ui/recordingpanel/PanelSymbol.h"
#include "ui/recordingpanel/PanelText.h"
#include "ui/recordingpanel/PulsingDot.h"
#include "ui/recordingpanel/RecordingPanelViewModel.h"
#include "ui/recordingpanel/WaveformView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Text styles in pixels: body 13, caption 10, headline 13 semibold, subheadline 11.
QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(opacity);
    return color;
}

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText); // titles and messages are never markup
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPushButton *makeButton(const QString &text, const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(textFont(11, QFont::Medium));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

const QString remedyButtonStyle = u"QPushButton { background: #0a84ff; color: white; border: none;"
                                  u" border-radius: 5px; padding: 3px 9px; }"
                                  u"QPushButton:pressed { background: #0969d1; }"_s;
const QString dismissButtonStyle =
    u"QPushButton { background: rgba(255, 255, 255, 40); color: rgba(255, 255, 255, 153);"
    u" border: none; border-radius: 5px; padding: 3px 9px; }"
    u"QPushButton:pressed { background: rgba(255, 255, 255, 70); }"_s;

// A rounded rectangle whose corners ease into the straight edges (no kink where the arc
// meets the side), like a superellipse.
QPainterPath continuousRoundedRect(const QRectF &r, double radius)
{
    const double k = std::min(radius * 1.28, std::min(r.width(), r.height()) / 2);
    const double c = k * 0.25;
    QPainterPath path;
    path.moveTo(r.left() + k, r.top());
    path.lineTo(r.right() - k, r.top());
    path.cubicTo(r.right() - c, r.top(), r.right(), r.top() + c, r.right(), r.top() + k);
    path.lineTo(r.right(), r.bottom() - k);
    path.cubicTo(r.right(), r.bottom() - c, r.right() - c, r.bottom(), r.right() - k, r.bottom());
    path.lineTo(r.left() + k, r.bottom());
    path.cubicTo(r.left() + c, r.bottom(), r.left(), r.bottom() - c, r.left(), r.bottom() - k);
    path.lineTo(r.left(), r.top() + k);
    path.cubicTo(r.left(), r.top() + c, r.left() + c, r.top(), r.left() + k, r.top());
    path.closeSubpath();
    return path;
}

} // namespace

RecordingPanelView::RecordingPanelView(RecordingPanelViewModel *viewModel, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setAttribute(Qt::WA_TranslucentBackground);

    m_card = new QWidget(this);
    m_card->setObjectName(u"card"_s);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    m_cardLayout->setSpacing(8);

    m_preview = new PanelText(textFont(10), white(0.8), 2, Qt::ElideLeft, m_card);
    m_preview->setObjectName(u"previewLine"_s);
    m_preview->setContentsMargins(4, 0, 4, 0);
    m_preview->hide();
    m_cardLayout->addWidget(m_preview);

    m_dotsTimer.setInterval(dotsIntervalMs);
    connect(&m_dotsTimer, &QTimer::timeout, this, [this] {
        m_thinkingDots = (m_thinkingDots + 1) % 4;
        updateThinkingText();
    });

    connect(m_viewModel, &RecordingPanelViewModel::modeChanged, this, [this] {
        rebuildRow();
        updatePreview();
    });
    connect(m_viewModel, &RecordingPanelViewModel::errorActionChanged, this, [this] {
        if (m_viewModel->mode().kind == RecordingPanelMode::Kind::error)
            rebuildRow();
    });
    connect(m_viewModel, &RecordingPanelViewModel::partialTextChanged, this, &RecordingPanelView::updatePreview);
    connect(m_viewModel, &RecordingPanelViewModel::powerChanged, this, [this] {
        if (m_waveform)
            m_waveform->setPower(m_viewModel->power());
    });
    connect(m_viewModel, &RecordingPanelViewModel::durationChanged, this, [this] {
        // The clock ticks ten times a second; the text changes once a second.
        const QString text = formatDuration(m_viewModel->duration());
        if (m_elapsed && m_elapsed->text() != text) {
            m_elapsed->setText(text);
            updateCardGeometry();
        }
    });

    rebuildRow();
    updatePreview();
}

void RecordingPanelView::detach()
{
    disconnect(m_viewModel, nullptr, this, nullptr);
    m_dotsTimer.stop();
}

QString RecordingPanelView::formatDuration(double seconds)
{
    const auto whole = static_cast<long long>(std::floor(seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString RecordingPanelView::actionLabel(ErrorAction action)
{
    switch (action) {
    case ErrorAction::openAppSettings:
    case ErrorAction::openMicrophoneSettings:
    case ErrorAction::openAccessibilitySettings:
        return u"Open Settings"_s;
    }
    return u"Open Settings"_s;
}

QRect RecordingPanelView::cardGeometry() const
{
    return m_card->geometry();
}

void RecordingPanelView::rebuildRow()
{
    m_dotsTimer.stop();
    if (m_row) {
        // Hidden at once (stopping its animations) and deleted later: a button of the old
        // row may be the one whose click led here.
        m_row->hide();
        m_cardLayout->removeWidget(m_row);
        m_row->deleteLater();
    }
    m_row = new QWidget(m_card);
    m_row->setObjectName(u"row"_s);
    switch (m_viewModel->mode().kind) {
    case RecordingPanelMode::Kind::recording:
        buildRecordingRow();
        break;
    case RecordingPanelMode::Kind::thinking:
        buildThinkingRow();
        break;
    case RecordingPanelMode::Kind::cancelled:
        buildCancelledRow();
        break;
    case RecordingPanelMode::Kind::error:
        buildErrorRow();
        break;
    }
    m_cardLayout->addWidget(m_row);
    m_row->show();
    updateCardGeometry();
}

void RecordingPanelView::buildRecordingRow()
{
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *dot = new PulsingDot(m_row);
    dot->setObjectName(u"dot"_s);
    m_waveform = new WaveformView(m_viewModel->power(), m_row);
    m_waveform->setObjectName(u"waveform"_s);
    m_elapsed = makeLabel(formatDuration(m_viewModel->duration()), monospacedFont(13), Qt::white, m_row);
    m_elapsed->setObjectName(u"elapsedTime"_s);
    layout->addWidget(dot, 0, Qt::AlignVCenter);
    layout->addWidget(m_waveform, 0, Qt::AlignVCenter);
    layout->addWidget(m_elapsed, 0, Qt::AlignVCenter);
}

void RecordingPanelView::buildThinkingRow()
{
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *spinner = new ActivitySpinner(m_row);
    spinner->setObjectName(u"spinner"_s);
    // A fixed 100 px frame keeps the row still while the dots come and go.
    m_thinkingText = makeLabel(QString(), monospacedFont(13), Qt::white, m_row);
    m_thinkingText->setObjectName(u"thinkingText"_s);
    m_thinkingText->setFixedWidth(100);
    m_thinkingText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    layout->addWidget(m_thinkingText, 0, Qt::AlignVCenter);
    updateThinkingText();
    animateDots();
}

void RecordingPanelView::buildCancelledRow()
{
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *icon = new PanelSymbol(PanelSymbol::Shape::crossInCircle, white(0.6), m_row);
    icon->setObjectName(u"cancelledIcon"_s);
    auto *text = makeLabel(u"Cancelled"_s, monospacedFont(13), white(0.6), m_row);
    text->setObjectName(u"cancelledText"_s);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);
}

void RecordingPanelView::buildErrorRow()
{
    const RecordingPanelMode mode = m_viewModel->mode();
    auto *stack = new QVBoxLayout(m_row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *icon = new PanelSymbol(PanelSymbol::Shape::exclamationInTriangle, QColor(255, 214, 10), m_row);
    icon->setObjectName(u"errorIcon"_s);
    auto *title = makeLabel(mode.title, textFont(13, QFont::DemiBold), Qt::white, m_row);
    title->setObjectName(u"errorTitle"_s);
    titleRow->addWidget(icon, 0, Qt::AlignVCenter);
    titleRow->addWidget(title, 1, Qt::AlignVCenter);
    stack->addLayout(titleRow);

    auto *message = new PanelText(textFont(11), white(0.8), 2, Qt::ElideRight, m_row);
    message->setObjectName(u"errorMessage"_s);
    message->setText(mode.message);
    stack->addWidget(message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    if (const std::optional<ErrorAction> action = m_viewModel->errorAction()) {
        auto *remedy = makeButton(actionLabel(*action), remedyButtonStyle, m_row);
        remedy->setObjectName(u"remedyButton"_s);
        connect(remedy, &QPushButton::clicked, this, [this, action = *action] {
            if (m_viewModel->onAction)
                m_viewModel->onAction(action);
        });
        buttons->addWidget(remedy);
    }
    auto *dismiss = makeButton(u"Dismiss"_s, dismissButtonStyle, m_row);
    dismiss->setObjectName(u"dismissButton"_s);
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (m_viewModel->onDismiss)
            m_viewModel->onDismiss();
    });
    buttons->addWidget(dismiss);
    stack->addLayout(buttons);
}

void RecordingPanelView::updatePreview()
{
    const std::optional<QString> text = m_viewModel->partialText();
    const bool shown = m_viewModel->mode().kind == RecordingPanelMode::Kind::recording && text && !text->isEmpty();
    m_preview->setText(shown ? *text : QString());
    m_preview->setVisible(shown);
    updateCardGeometry();
}

void RecordingPanelView::updateThinkingText()
{
    if (m_thinkingText)
        m_thinkingText->setText(u"thinking"_s + QString(m_thinkingDots, u'.'));
}

void RecordingPanelView::animateDots()
{
    m_dotsTimer.start();
}

void RecordingPanelView::updateCardGeometry()
{
    // The preview line and the error's spacer take the full width; otherwise the card hugs
    // its content. Either way it sits in the middle of the panel.
    const bool fullWidth = m_preview->isVisibleTo(this) || m_viewModel->mode().kind == RecordingPanelMode::Kind::error;
    const auto contentHeight = [&](int cardWidth) {
        m_cardLayout->activate();
        return m_cardLayout->hasHeightForWidth() ? m_cardLayout->totalHeightForWidth(cardWidth)
                                                 : m_card->sizeHint().height();
    };
    m_cardLayout->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    const int cardWidth = fullWidth ? width() : std::min(m_card->sizeHint().width(), width());
    int cardHeight = contentHeight(cardWidth);
    if (cardHeight > height()) {
        // Two preview lines above the bars are taller than the panel, which never grows:
        // the card gives up part of its top and bottom inset rather than cut the text.
        const int inner = cardHeight - 2 * verticalInset;
        const int inset = std::max(0, (height() - inner) / 2);
        m_cardLayout->setContentsMargins(horizontalInset, inset, horizontalInset, inset);
        cardHeight = std::min(contentHeight(cardWidth), height());
    }
    const QRect card((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
    QWidget *panel = window();
    const QRect inPanel = card.translated(mapTo(panel, QPoint(0, 0)));
    if (card == m_card->geometry() && m_shapedCard == inPanel)
        return; // the same card: nothing to cut out or repaint
    m_card->setGeometry(card);
    m_shapedCard = inPanel;
    m_cardBackground = QPixmap();
    // Without a compositor the transparent rest of the panel window shows black: the window is
    // cut to the card's shape.
    if (panel != this)
        panel->setMask(QRegion(continuousRoundedRect(QRectF(inPanel), cornerRadius).toFillPolygon().toPolygon()));
    update();
}

void RecordingPanelView::resizeEvent(QResizeEvent *)
{
    updateCardGeometry();
}

void RecordingPanelView::paintEvent(QPaintEvent *event)
{
    // The card is drawn once per size; a frame of the bars or the dot only copies its corner.
    const QRect card = m_card->geometry();
    const qreal ratio = devicePixelRatioF();
    if (m_cardBackground.isNull() || m_cardBackground.deviceIndependentSize().toSize() != card.size() ||
        m_cardBackground.devicePixelRatio() != ratio) {
        m_cardBackground = QPixmap((QSizeF(card.size()) * ratio).toSize());
        m_cardBackground.setDevicePixelRatio(ratio);
        m_cardBackground.fill(Qt::transparent);
        QPainter cardPainter(&m_cardBackground);
        cardPainter.setRenderHint(QPainter::Antialiasing);
        cardPainter.setPen(Qt::NoPen);
        // A dark translucent card: white text stays readable over any window below.
        cardPainter.setBrush(QColor(30, 30, 32, 214));
        cardPainter.drawPath(continuousRoundedRect(QRectF(QPointF(0, 0), QSizeF(card.size())), cornerRadius));
    }
    QPainter painter(this);
    const QRect dirty = event->rect() & card;
    if (!dirty.isEmpty())
        painter.drawPixmap(
            dirty, m_cardBackground,
            QRectF(QRectF(dirty.translated(-card.topLeft())).topLeft() * ratio, QSizeF(dirty.size()) * ratio));
}
