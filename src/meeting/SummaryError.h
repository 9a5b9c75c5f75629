#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// A failure of the meeting minutes themselves (not of the chat service), with the description
/// the user sees.
class SummaryError : public std::exception
{
public:
    enum class Kind { emptyResponse, parseError };

    static SummaryError emptyResponse() { return SummaryError(Kind::emptyResponse); }
    static SummaryError parseError() { return SummaryError(Kind::parseError); }

    Kind kind() const { return m_kind; }
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    explicit SummaryError(Kind kind);

    Kind m_kind;
    QByteArray m_what;
};
