#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

/// One part of a multipart/form-data body as sent.
struct MultipartPart
{
    QList<QPair<QByteArray, QByteArray>> headers; ///< in the order sent
    QByteArray name;                              ///< from Content-Disposition
    std::optional<QByteArray> filename;           ///< from Content-Disposition, when present
    QByteArray contentType;                       ///< empty when the part declares none
    QByteArray body;
};

/// A parsed body. `error` is empty when the body followed the layout strictly: starts with the
/// first delimiter, every delimiter line ends in CR LF, the closing delimiter ends in CR LF and
/// nothing follows it.
struct MultipartBody
{
    QByteArray boundary;
    QList<MultipartPart> parts;
    QString error;

    bool isValid() const { return error.isEmpty(); }
    /// The text fields (parts without a filename) as name -> value, in order.
    QList<QPair<QString, QString>> fields() const;
    /// The body of the first part that carries a file name; empty when there is none.
    QByteArray fileBody() const;
};

namespace MultipartParser {

/// The boundary parameter of a "multipart/form-data; boundary=..." header, or empty.
QByteArray boundaryFromContentType(const QByteArray &contentType);

MultipartBody parse(const QByteArray &contentType, const QByteArray &body);

} // namespace MultipartParser
