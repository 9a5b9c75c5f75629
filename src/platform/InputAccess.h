#pragma once

/// Whether this process can watch keys and send synthetic ones: an X display is reachable
/// and offers XInput2 and XTest. Any thread; asked afresh at every call.
class InputAccess
{
public:
    virtual ~InputAccess() = default;
    virtual bool isAvailable() = 0;
};
