#include "MultipartParser.h"

namespace {

// A parameter of a Content-Disposition value, e.g. name="file"; quotes are removed.
std::optional<QByteArray> dispositionParameter(const QByteArray &value, const QByteArray &parameter)
{
    const QList<QByteArray> items = value.split(';');
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QByteArray item = items[i].trimmed();
        const qsizetype equals = item.indexOf('=');
        if (equals < 0 || item.left(equals).trimmed() != parameter)
            continue;
        QByteArray v = item.mid(equals + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return std::nullopt;
}

} // namespace

QList<QPair<QString, QString>> MultipartBody::fields() const
{
    QList<QPair<QString, QString>> result;
    for (const MultipartPart &part : parts)
        if (!part.filename)
            result.append({QString::fromUtf8(part.name), QString::fromUtf8(part.body)});
    return result;
}

QByteArray MultipartBody::fileBody() const
{
    for (const MultipartPart &part : parts)
        if (part.filename)
            return part.body;
    return {};
}

namespace MultipartParser {

QByteArray boundaryFromContentType(const QByteArray &contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    if (semicolon < 0 || contentType.left(semicolon).trimmed().toLower() != "multipart/form-data")
        return {};
    for (const QByteArray &item : contentType.mid(semicolon + 1).split(';')) {
        const QByteArray trimmed = item.trimmed();
        if (trimmed.startsWith("boundary=")) {
            QByteArray b = trimmed.mid(9);
            if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
                b = b.mid(1, b.size() - 2);
            return b;
        }
    }
    return {};
}

MultipartBody parse(const QByteArray &contentType, const QByteArray &body)
{
    MultipartBody result;
    result.boundary = boundaryFromContentType(contentType);
    if (result.boundary.isEmpty()) {
        result.error = QStringLiteral("no boundary in the content type");
        return result;
    }
    const QByteArray delimiter = "--" + result.boundary;
    const QByteArray separator = "\r\n" + delimiter;
    if (!body.startsWith(delimiter)) {
        result.error = QStringLiteral("the body does not start with the delimiter");
        return result;
    }
    qsizetype pos = delimiter.size();
    for (;;) {
        // After a delimiter: CR LF and a part, or "--" CR LF and the end.
        if (body.mid(pos, 4) == "--\r\n") {
            if (pos + 4 != body.size())
                result.error = QStringLiteral("bytes after the closing delimiter");
            return result;
        }
        if (body.mid(pos, 2) != "\r\n") {
            result.error = QStringLiteral("a delimiter line does not end in CR LF");
            return result;
        }
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0) {
            result.error = QStringLiteral("a part without the blank line after its headers");
            return result;
        }
        MultipartPart part;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray header = line.endsWith('\r') ? line.chopped(1) : line;
            const qsizetype colon = header.indexOf(':');
            if (colon <= 0) {
                result.error = QStringLiteral("a malformed part header");
                return result;
            }
            const QByteArray key = header.left(colon);
            const QByteArray value = header.mid(colon + 1).trimmed();
            part.headers.append({key, value});
            if (key.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                part.name = dispositionParameter(value, "name").value_or(QByteArray());
                part.filename = dispositionParameter(value, "filename");
            } else if (key.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            }
        }
        const qsizetype bodyStart = headersEnd + 4;
        const qsizetype next = body.indexOf(separator, bodyStart);
        if (next < 0) {
            result.error = QStringLiteral("a part without a following delimiter");
            return result;
        }
        part.body = body.mid(bodyStart, next - bodyStart);
        result.parts.append(part);
        pos = next + separator.size();
    }
}

} // namespace MultipartParser
