#pragma once

#include "platform/KeySynthesizer.h"

#include <QList>
#include <QStringList>
#include <functional>

/// Records the chords sent and the texts typed; `fail` makes every send and every typing fail.
/// `onSend` and `onType` let a test play the target application (paste the clipboard into a
/// field, and so on); `answer` is what a window asked says.
class FakeKeySynthesizer : public KeySynthesizer
{
public:
    struct Sent
    {
        SyntheticKey key;
        int times;
        bool operator==(const Sent &) const = default;
    };

    bool send(SyntheticKey key, int times = 1) override;
    /// Like the real one, a control character cannot be typed; nor can one of `keyless`.
    QCoro::Task<Typing> type(QString text, quint64 window) override;
    /// `answer` at once; counted in `asked`.
    QCoro::Task<WindowAnswer> ask(quint64 window, std::chrono::milliseconds timeout) override;
    void giveBackLentKeys() override { ++givenBack; }

    bool fail = false;
    QList<Sent> sent;
    std::function<void(SyntheticKey key, int times)> onSend;
    /// Characters that have no key (and none to lend).
    QString keyless;
    QStringList typed;
    QList<quint64> typedWindows;
    std::function<void(const QString &text)> onType;
    /// What a window asked answers: a busy application is silent.
    WindowAnswer answer = WindowAnswer::answered;
    QList<quint64> asked;
    int givenBack = 0;
};
