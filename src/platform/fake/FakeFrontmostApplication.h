#pragma once

#include "platform/FrontmostApplication.h"

#include <QList>

/// A desktop with one application in front, set by the test; records activations.
class FakeFrontmostApplication : public FrontmostApplication
{
public:
    std::optional<RunningApplication> frontmost() override { return current; }
    void activate(const RunningApplication &application) override;

    std::optional<RunningApplication> current;
    QList<RunningApplication> activations;
};
