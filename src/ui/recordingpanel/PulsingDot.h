#pragma once

#include <QVariantAnimation>
#include <QWidget>

/// The red recording dot, 10 × 10 px, pulsing between fully opaque and 0.3 (0.6 s ease-in-out
/// each way) while it is on screen.
class PulsingDot : public QWidget
{
    Q_OBJECT
public:
    static constexpr double lowestOpacity = 0.3;

    explicit PulsingDot(QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    bool isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_opacity = 1.0;
    QVariantAnimation m_pulse;
};
