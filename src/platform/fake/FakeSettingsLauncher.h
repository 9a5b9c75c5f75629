#pragma once

#include "platform/SettingsLauncher.h"

#include <QList>

/// Records what would have been opened.
class FakeSettingsLauncher : public SettingsLauncher
{
public:
    bool open(Panel panel) override
    {
        opened.append(panel);
        return installed;
    }
    QList<Panel> opened;
    bool installed = true;
};
