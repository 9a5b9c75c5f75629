#pragma once

#include "platform/Pasteboard.h"
#include "platform/RunningApplication.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

/// The person's clipboard and primary selection while the text injection borrows them for its
/// pastes. A paste offers its text on the selections it needs; what they held comes back once
/// every paste that needed them was taken by its target, and only where a selection still holds
/// one of the pasted texts: a copy the person made meanwhile is theirs to keep. A paste its target
/// has not fetched keeps its text on offer, so that a late paste pastes it, never the person's
/// older clipboard; when the target fetches it late, the person's contents come back then. A
/// selection whose owner did not hand over what it held is not put back (never cleared either).
/// A fetch counts when it comes from the target's process (any of its connections); where the
/// target's window is not known, any program's fetch counts once the paste's keys went out. A
/// target comes to its keys in order: a fetch counts for the newest paste sent to it, and the
/// older ones it has not taken are passed by (ignored) and no longer followed.
///
/// Static operations on the main thread, on the installed Backends and InjectionTiming.
class SelectionLoans
{
public:
    /// What a selection holds, asked of its owner without ever blocking the event loop; none when
    /// the owner does not hand it over within InjectionTiming::selectionRead. What this process
    /// offers is at hand at once.
    static QCoro::Task<std::optional<QList<PasteboardItem>>> read(PasteboardSelection selection);

    /// Borrows `selections` for a paste of `text` into `target`: what they hold is read (all at
    /// once, never blocking the event loop; an owner that does not answer within
    /// InjectionTiming::selectionRead is not waited for), then they offer `text`. The paste's id.
    static QCoro::Task<quint64> offer(QString text, QList<PasteboardSelection> selections,
                                      std::optional<RunningApplication> target, bool logRestore);
    /// The paste's keys went out.
    static void keysSent(quint64 paste);
    /// The paste's keys could not be sent: the selections come back as after a take.
    static void abandon(quint64 paste);
    /// Whether the target took the paste by now or within `timeout`. One it did not take stays on
    /// offer and is watched for a late take.
    static QCoro::Task<bool> taken(quint64 paste, std::chrono::milliseconds timeout);
    /// True once the paste was taken, false while its target may still take it; none for a paste
    /// that is no longer followed.
    static std::optional<bool> takenState(quint64 paste);
    /// Whether a paste whose keys went to `target`'s window (its process, when the window is not
    /// known) has not been taken yet: the target would get anything sent now after it.
    static bool awaitsTake(const std::optional<RunningApplication> &target);
    /// `target`'s window took an insertion through the accessibility interface after its pastes:
    /// it is at work, and went past a paste it has not taken (it ignored it). Such pastes are no
    /// longer followed; their text stays where it is, to be pasted by hand.
    static void wentPast(const std::optional<RunningApplication> &target);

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
