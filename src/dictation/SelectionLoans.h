#pragma once

#include "platform/Pasteboard.h"
#include "platform/RunningApplication.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

/// The person's clipboard and primary selection while the text injection borrows them for its
/// pastes. A paste offers its text on the selections it needs; what they held comes back once
/// every paste that needed them was taken by its target, and only where a selection still holds
/// one of the pasted texts: a copy the person made meanwhile is theirs to keep. A selection whose
/// owner did not hand over what it held is not put back (never cleared either).
///
/// A target comes to its keys in order, late as that may be when it is busy: each request for
/// the text from the target's process (any of its connections) is served the oldest paste sent to
/// it that it has not taken yet (the pasteboard's fetch server), whatever was offered since, so
/// that two dictations into a window that is not answering arrive once each, in order, when it
/// answers. A paste a target did not take stays followed until it is taken, or until it can no
/// longer be: the selections hold something else (the person copied), the window showed it went
/// past it (it answered a ping after the paste), or more pastes wait than are followed. Such a paste is lost:
/// takeLost() tells its text, and why. Where the target's window is not known, any program's fetch counts once the
/// paste's keys went out.
///
/// Static operations on the main thread, on the installed Backends and InjectionTiming.
class SelectionLoans
{
public:
    /// Why a paste its target did not take can no longer arrive.
    enum class Loss {
        selectionChanged, ///< the selections hold something else now: the person copied
        wentPast,         ///< the window is at work and did not take it (it ignored it)
        tooMany,          ///< more pastes wait than are followed: the oldest was given up
    };
    struct Lost
    {
        QString text;
        Loss why = Loss::selectionChanged;
    };

    /// What a selection holds, asked of its owner without ever blocking the event loop; none when
    /// the owner does not hand it over within InjectionTiming::selectionRead. What this process
    /// offers is at hand at once.
    static QCoro::Task<std::optional<QList<PasteboardItem>>> read(PasteboardSelection selection);

    /// Borrows `selections` for a paste of `text` into `target`: what they hold is read (all at
    /// once, never blocking the event loop; an owner that does not answer within
    /// InjectionTiming::selectionRead is not waited for), then they offer `text`. The paste's id.
    static QCoro::Task<quint64> offer(QString text, QList<PasteboardSelection> selections,
                                      std::optional<RunningApplication> target, bool logRestore);
    /// The paste's keys go out now: from now on a fetch by its target is its take.
    static void keysSent(quint64 paste);
    /// The paste's keys could not be sent after all: the selections come back as after a take.
    static void abandon(quint64 paste);
    /// Whether the target took the paste by now or within `timeout`. One it did not take stays on
    /// offer and is watched for a late take.
    static QCoro::Task<bool> taken(quint64 paste, std::chrono::milliseconds timeout);
    /// True once the paste was taken, false while its target may still take it; none for a paste
    /// that is no longer followed.
    static std::optional<bool> takenState(quint64 paste);
    /// The window answered after the paste's keys without taking it: it ignored them. The paste is
    /// no longer followed; its text stays on offer, to be pasted by hand.
    static void passedBy(quint64 paste);
    /// Whether a paste whose keys went to `target`'s window (its process, when the window is not
    /// known) has not been taken yet: the target would get anything sent now after it.
    static bool awaitsTake(const std::optional<RunningApplication> &target);
    /// Like awaitsTake(), after finding out whether those pastes can still arrive: a selection
    /// that holds something else, or a window that answers now (`target` is asked), gives them up.
    static QCoro::Task<bool> settle(std::optional<RunningApplication> target);

    /// The pastes lost since the last call, oldest first.
    static QList<Lost> takeLost();
    /// Called (on a later turn of the event loop) when a paste is lost outside of any call here: the
    /// person copied something while it waited. Replaces the one before; none to stop.
    static void setOnLost(std::function<void()> handler);

    /// Held while the clipboard is borrowed for a copy: nothing is given back meanwhile.
    class CopyGuard
    {
    public:
        CopyGuard();
        ~CopyGuard();
        CopyGuard(const CopyGuard &) = delete;
        CopyGuard &operator=(const CopyGuard &) = delete;
    };
};
