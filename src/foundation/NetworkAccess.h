#pragma once

#include <QNetworkRequest>
#include <QUrl>
#include <chrono>

class QNetworkAccessManager;
template <typename T> struct SettingKey;

/// The process's one QNetworkAccessManager (main thread) and the service addresses.
namespace NetworkAccess {

/// Owned by the application object; gone once it is.
QNetworkAccessManager &manager();

/// Base address of a service from its setting (SettingsKeys: openaiBaseURL, deepseekBaseURL,
/// claudeBaseURL, assemblyaiStreamingURL, ollamaEndpoint, whisperModelHubURL), or the real
/// service's address (the key's default) when the setting is absent or blank.
QUrl serviceBaseUrl(const SettingKey<QString> &key);

/// `base` joined with `path` ("/v1/..."), keeping any path the base already has and
/// without doubling the "/" between them.
QUrl join(const QUrl &base, const QString &path);

/// A request with an explicit transfer time-out (Qt has none by default).
QNetworkRequest request(const QUrl &url, std::chrono::milliseconds timeout);

} // namespace NetworkAccess
