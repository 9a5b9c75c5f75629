#pragma once

#include <QByteArray>
#include <QString>

/// A service's refusal of the model a request names: the name does not exist, or the service
/// retired it. Such a reply is told to the person as that, with the model's name and where to
/// choose another, rather than as a bare status and body. Any thread.
namespace ModelRefusal {

/// Whether a failed reply refuses the requested model: its error carries the code (or type)
/// "model_not_found", or the status is 404 and the body is a service's JSON error (an object
/// with "error"). A 404 of another kind (a wrong address) is not one.
bool isModelRefusal(int status, const QByteArray &body);

/// What the person reads: the model, the status, and that another one is chosen on the
/// Provider page.
QString description(const QString &model, int status);

} // namespace ModelRefusal
