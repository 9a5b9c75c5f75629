#include "foundation/RequestAbort.h"

RequestAbort::RequestAbort(QObject *parent) : QObject(parent) {}

void RequestAbort::fire()
{
    Q_EMIT fired();
}
