#include "platform/pulse/PulseRunningApplications.h"

#include <QCoreApplication>
#include <QSet>

PulseRunningApplications::PulseRunningApplications(std::shared_ptr<PulseStreamDirectory> directory)
    : m_directory(std::move(directory))
{
    // The directory reports from the sound server's thread.
    connect(m_directory.get(), &PulseStreamDirectory::changed, this, &RunningApplications::changed,
            Qt::QueuedConnection);
    connect(&m_windowWatch, &X11ClientListWatch::changed, this, &RunningApplications::changed);
}

QList<RunningApplication> PulseRunningApplications::otherWindows()
{
    // This process plays nothing itself: a player it starts is known by its own name.
    QList<RunningApplication> windows = m_windows.applications();
    windows.removeIf([self = QCoreApplication::applicationPid()](const RunningApplication &window) {
        return window.processIdentifier == self;
    });
    return windows;
}

ApplicationIdentity PulseRunningApplications::identity()
{
    return ApplicationIdentity(otherWindows());
}

QList<RunningApplication> PulseRunningApplications::runningApplications()
{
    const qint64 self = QCoreApplication::applicationPid();
    const QList<RunningApplication> windows = otherWindows();
    const ApplicationIdentity identity(windows);
    QList<RunningApplication> applications;
    QSet<QString> seen;
    for (const RunningApplication &window : windows) {
        if (seen.contains(*window.bundleIdentifier))
            continue;
        seen.insert(*window.bundleIdentifier);
        applications.append(window);
    }
    // Clients of a server that is gone are gone too.
    const QList<PulseStreamDirectory::Client> clients =
        m_directory->isCurrent() ? m_directory->listing().clients : QList<PulseStreamDirectory::Client>();
    for (const PulseStreamDirectory::Client &client : clients) {
        if (client.owner.applicationName.isEmpty() || client.owner.processId == self)
            continue;
        const std::optional<QString> id = identity.identify(client.owner);
        if (!id || seen.contains(*id))
            continue;
        seen.insert(*id);
        RunningApplication application;
        application.bundleIdentifier = id;
        application.localizedName = client.owner.applicationName;
        application.processIdentifier = client.owner.processId;
        applications.append(application);
    }
    return applications;
}

QList<PulseStreamDirectory::SinkInput>
PulseRunningApplications::sinkInputsOf(const QString &id, const PulseStreamDirectory::Listing &listing)
{
    const ApplicationIdentity rule = identity();
    QList<PulseStreamDirectory::SinkInput> inputs;
    for (const PulseStreamDirectory::SinkInput &input : listing.sinkInputs) {
        if (rule.identify(input.owner) == id)
            inputs.append(input);
    }
    return inputs;
}
