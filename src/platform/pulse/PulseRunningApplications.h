#pragma once

#include "platform/RunningApplications.h"
#include "platform/pulse/PulseStreamDirectory.h"
#include "platform/x11/X11ClientListWatch.h"
#include "platform/x11/X11TopLevelWindows.h"

#include <memory>

/// The desktop's top-level windows joined with the sound server's named clients, every one
/// named by the one identity rule (ApplicationIdentity), which also tells the sink inputs of
/// an application apart. Reports a change when a window or a client comes or goes. Main thread.
class PulseRunningApplications final : public RunningApplications
{
public:
    explicit PulseRunningApplications(std::shared_ptr<PulseStreamDirectory> directory);

    QList<RunningApplication> runningApplications() override;

    /// The identity rule over the desktop's windows now, this process's left out.
    ApplicationIdentity identity();
    /// The sink inputs of the application with `id` in `listing`.
    QList<PulseStreamDirectory::SinkInput> sinkInputsOf(const QString &id,
                                                        const PulseStreamDirectory::Listing &listing);

    const std::shared_ptr<PulseStreamDirectory> &directory() const { return m_directory; }

private:
    /// The desktop's windows but this process's own.
    QList<RunningApplication> otherWindows();

    std::shared_ptr<PulseStreamDirectory> m_directory;
    X11TopLevelWindows m_windows;
    X11ClientListWatch m_windowWatch;
};
