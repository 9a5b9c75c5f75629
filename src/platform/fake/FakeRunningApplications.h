#pragma once

#include "platform/RunningApplications.h"

/// Running applications as a test sets them; setApplications() announces the change.
class FakeRunningApplications : public RunningApplications
{
public:
    QList<RunningApplication> applications;

    QList<RunningApplication> runningApplications() override { return applications; }
    void setApplications(QList<RunningApplication> list)
    {
        applications = std::move(list);
        Q_EMIT changed();
    }
};
