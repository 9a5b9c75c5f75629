#include "ui/recordingpanel/RecordingPanelViewModel.h"

RecordingPanelViewModel::RecordingPanelViewModel(QObject *parent) : QObject(parent) {}

void RecordingPanelViewModel::setMode(const RecordingPanelMode &mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void RecordingPanelViewModel::setPower(float power)
{
    if (m_power == power)
        return;
    m_power = power;
    Q_EMIT powerChanged();
}

void RecordingPanelViewModel::setDuration(double duration)
{
    if (m_duration == duration)
        return;
    m_duration = duration;
    Q_EMIT durationChanged();
}

void RecordingPanelViewModel::setPartialText(const std::optional<QString> &text)
{
    const std::optional<QString> stored = text && !text->isEmpty() ? text : std::nullopt;
    if (m_partialText == stored)
        return;
    m_partialText = stored;
    Q_EMIT partialTextChanged();
}

void RecordingPanelViewModel::setErrorAction(std::optional<ErrorAction> action)
{
    if (m_errorAction == action)
        return;
    m_errorAction = action;
    Q_EMIT errorActionChanged();
}
