#pragma once

#include <QDate>

/// At start-up: a model name the app itself once shipped as a default, stored in the settings
/// (the Provider page stores the default when a service is chosen), that its service has retired
/// by `today` is replaced by today's default, with a log line. Any other stored name is the
/// person's choice and stays. Main thread.
namespace RetiredModelMigration {

void run(const QDate &today);

} // namespace RetiredModelMigration
