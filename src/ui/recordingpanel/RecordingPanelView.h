#pragma once

#include "models/ErrorAction.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class PanelText;
class RecordingPanelViewModel;
class WaveformView;

/// The content of the recording panel: a rounded translucent card, centred in the panel, that
/// shows the view model's mode (recording, thinking, cancelled or an error with its buttons).
/// One view per panel; its animations start afresh with each new panel.
class RecordingPanelView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cornerRadius = 16;
    static constexpr int dotsIntervalMs = 400;
    static constexpr int horizontalInset = 20;
    static constexpr int verticalInset = 14;

    explicit RecordingPanelView(RecordingPanelViewModel *viewModel, QWidget *parent = nullptr);

    /// Stops following the view model; the panel is going away.
    void detach();

    /// Number of full stops after "thinking", 0 to 3.
    int thinkingDots() const { return m_thinkingDots; }
    bool isAnimatingDots() const { return m_dotsTimer.isActive(); }
    /// The card's place in the view.
    QRect cardGeometry() const;

    /// "m:ss" of the whole seconds; minutes are not folded into hours.
    static QString formatDuration(double seconds);
    static QString actionLabel(ErrorAction action);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildRow();
    void buildRecordingRow();
    void buildThinkingRow();
    void buildCancelledRow();
    void buildErrorRow();
    void updatePreview();
    void updateThinkingText();
    void updateCardGeometry();
    void animateDots();

    RecordingPanelViewModel *m_viewModel;
    QWidget *m_card;
    QVBoxLayout *m_cardLayout;
    PanelText *m_preview;
    QWidget *m_row = nullptr;
    QPointer<WaveformView> m_waveform;
    QPointer<QLabel> m_elapsed;
    QPointer<QLabel> m_thinkingText;
    int m_thinkingDots = 0;
    QTimer m_dotsTimer;
    std::optional<QRect> m_shapedCard; ///< the card as last cut out of the panel window
    QPixmap m_cardBackground;          ///< the card drawn at its current size
};
