#pragma once

#include "models/ProviderType.h"

#include <QJsonObject>
#include <QString>

/// Asks each chat service for its quickest answer: a model that thinks before it answers is
/// asked not to, with the members of its service's row (ProviderTypes::noThinking). Which
/// models take them is not guessed from their names: a model that refuses one is asked again
/// without it, and that is remembered for the model across starts for a few weeks
/// (RefusedParameters). Main thread.
namespace QuickAnswer {

/// The members to add to a request to `model` of `service`: the row's, but those the model
/// refused.
QJsonObject parameters(ProviderType service, const QString &model);
/// `model` refused `member`: it is left out of its requests from now on.
void rememberRefusal(ProviderType service, const QString &model, const QString &member);

/// Tests: forgets every refusal, this run's and those kept in the state folder.
void forgetRefusalsForTesting();

} // namespace QuickAnswer
