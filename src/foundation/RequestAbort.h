#pragma once

#include <QObject>

/// Ends the service requests that carry it (ServiceRequest) and are still waiting when fire()
/// is called: each fails at once with NetworkError's offline failure. Requests that start later
/// are not touched, so one object serves a caller's requests for its whole life. Main thread.
class RequestAbort : public QObject
{
    Q_OBJECT
public:
    explicit RequestAbort(QObject *parent = nullptr);

    void fire();

Q_SIGNALS:
    void fired();
};
