#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

/// Downloads one model file: streams it to "<target>.part" and renames it to `target` only
/// when the transfer is complete (HTTP 200, the announced length) and its SHA-1 equals
/// `expectedSha1` (lower-case hex). On any failure the partial file is removed and the
/// error (std::runtime_error) says what went wrong. Main thread.
namespace ModelFileDownload {

using ProgressHandler = std::function<void(double)>;

QCoro::Task<void> fetch(QUrl url, QString target, QByteArray expectedSha1, ProgressHandler progress);

} // namespace ModelFileDownload
