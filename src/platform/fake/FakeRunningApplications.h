#pragma once

#include "platform/RunningApplications.h"

/// Running applications as a test sets them.
class FakeRunningApplications : public RunningApplications
{
public:
    QList<RunningApplication> applications;

    QList<RunningApplication> runningApplications() override { return applications; }
};
