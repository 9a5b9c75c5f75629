#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

/// The SHA-1 digests (lower-case hex) that whisper.cpp publishes for its converted models,
/// keyed by model name ("tiny", "large-v3"); generated from its models/README.md at build time.
namespace WhisperPublishedDigests {
QHash<QString, QByteArray> table();
}
