#include "platform/fake/FakeFrontmostApplication.h"

void FakeFrontmostApplication::activate(const RunningApplication &application)
{
    activations.append(application);
    current = application;
}
