#pragma once

#include "models/ErrorAction.h"
#include "models/RecordingPanelMode.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

/// What the recording panel's content shows. Owned by the panel controller for its whole life;
/// changed and read on the main thread only. Each setter signals only a real change.
class RecordingPanelViewModel : public QObject
{
    Q_OBJECT
public:
    explicit RecordingPanelViewModel(QObject *parent = nullptr);

    RecordingPanelMode mode() const { return m_mode; }
    void setMode(const RecordingPanelMode &mode);

    /// The microphone level, nominally 0 to 1.
    float power() const { return m_power; }
    void setPower(float power);

    /// Elapsed recording time in seconds.
    double duration() const { return m_duration; }
    void setDuration(double duration);

    /// The live preview text; never an empty string (an empty text is stored as nothing).
    std::optional<QString> partialText() const { return m_partialText; }
    void setPartialText(const std::optional<QString> &text);

    /// The remedy offered on an error panel; nothing means "Dismiss" only.
    std::optional<ErrorAction> errorAction() const { return m_errorAction; }
    void setErrorAction(std::optional<ErrorAction> action);

    /// Called by the error panel's buttons; either may be unset.
    std::function<void(ErrorAction)> onAction;
    std::function<void()> onDismiss;

Q_SIGNALS:
    void modeChanged();
    void powerChanged();
    void durationChanged();
    void partialTextChanged();
    void errorActionChanged();

private:
    RecordingPanelMode m_mode = RecordingPanelMode::recording();
    float m_power = 0;
    double m_duration = 0;
    std::optional<QString> m_partialText;
    std::optional<ErrorAction> m_errorAction;
};
