#include "dictation/SelectionLoans.h"

#include "foundation/FileLogger.h"
#include "foundation/NextSignal.h"
#include "platform/Backends.h"
#include "platform/KeySynthesizer.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString plainText = u"text/plain"_s;
// Untaken pastes followed at most (each a dictation that a busy application has not taken).
constexpr qsizetype maxPastes = 10;
// Taken pastes whose take is still told (to the undo history).
constexpr qsizetype maxTakesRemembered = 32;
// Lost pastes kept for takeLost().
constexpr qsizetype maxLostRemembered = 10;

// A selection borrowed for pastes.
struct Loan
{
    // What it held before; none when its owner did not hand that over in time.
    std::optional<QList<PasteboardItem>> held;
    bool logRestore = false;
};

struct Paste
{
    quint64 id = 0;
    QString text;
    QList<PasteboardSelection> selections;
    quint64 window = 0;
    qint64 process = 0;
    bool logRestore = true;
    bool offered = false; // its text is on the selections
    bool keysSent = false;
    bool taken = false;
    bool late = false; // its target did not take it within the wait
    QElapsedTimer sinceKeys;
    std::shared_ptr<Pasteboard> board;
    // The types of the text its target was served: a second request of one of them is the next paste's.
    QStringList servedTargets;
};

struct State
{
    QMap<PasteboardSelection, Loan> loans;
    // Not given back yet, oldest first: waiting for their target, or taken and about to be.
    QList<Paste> pastes;
    // The texts pasted while a loan lasts: a selection holding one of them still holds ours.
    QStringList texts;
    QList<quint64> takes;
    QList<SelectionLoans::Lost> lost;
    quint64 lastId = 0;
    int copying = 0;
    bool giveBackDeferred = false;
    std::function<void()> onLost;
    // The pasteboards whose takeovers are followed.
    QList<QPointer<Pasteboard>> followed;
};

State &state()
{
    static State s;
    return s;
}

Pasteboard &pasteboard()
{
    return *Backends::installed()->pasteboard;
}

InjectionTiming timing()
{
    return Backends::installed()->injectionTiming;
}

Paste *find(quint64 id)
{
    QList<Paste> &pastes = state().pastes;
    const auto found = std::find_if(pastes.begin(), pastes.end(), [id](const Paste &paste) { return paste.id == id; });
    return found == pastes.end() ? nullptr : &*found;
}

QString nameOf(PasteboardSelection selection)
{
    return selection == PasteboardSelection::primary ? u"primary selection"_s : u"clipboard"_s;
}

QString capitalizedNameOf(PasteboardSelection selection)
{
    return selection == PasteboardSelection::primary ? u"Primary selection"_s : u"Clipboard"_s;
}

// The newest paste that still needs the selection: its text is the one to offer there.
const Paste *newestNeeding(PasteboardSelection selection)
{
    const QList<Paste> &pastes = state().pastes;
    for (auto paste = pastes.crbegin(); paste != pastes.crend(); ++paste)
        if (paste->selections.contains(selection))
            return &*paste;
    return nullptr;
}

// Whether what a selection holds is one of the texts pasted while the loans last.
bool holdsOurs(const std::optional<QList<PasteboardItem>> &items)
{
    const std::optional<QString> text = items ? Pasteboard::plainText(*items) : std::nullopt;
    return text && state().texts.contains(*text);
}

QString reasonOf(SelectionLoans::Loss why)
{
    switch (why) {
    case SelectionLoans::Loss::selectionChanged:
        return u"the selections hold something else now"_s;
    case SelectionLoans::Loss::wentPast:
        return u"the window went past it"_s;
    case SelectionLoans::Loss::tooMany:
        return u"too many pastes wait"_s;
    }
    return {};
}

// Stops following the pastes `which` picks, without them having been taken; what the selections
// hold stays. Those whose keys went out are lost, and told (takeLost) when `tell`.
template <typename Which> void forgetPastes(Which which, SelectionLoans::Loss why, bool tell = true)
{
    State &s = state();
    s.pastes.removeIf([&](const Paste &paste) {
        if (!which(paste))
            return false;
        if (paste.keysSent && !paste.taken) {
            Log::info(u"[TextInjector] A paste its target did not take can no longer arrive: "_s + reasonOf(why));
            if (tell) {
                s.lost.append({paste.text, why});
                if (s.lost.size() > maxLostRemembered)
                    s.lost.removeFirst();
            }
        }
        return true;
    });
}

// The person put something else on the selection: a paste that has not been taken yet would get
// that when its target comes to it, whatever is done, so none of them needs it any more, and one
// that needs no selection any more can no longer arrive.
void release(PasteboardSelection selection)
{
    for (Paste &paste : state().pastes)
        if (paste.offered) // one still being offered puts its text there next
            paste.selections.removeAll(selection);
    forgetPastes([](const Paste &paste) { return paste.offered && !paste.taken && paste.selections.isEmpty(); },
                 SelectionLoans::Loss::selectionChanged);
}

// Each borrowed selection that no paste needs any more gets back what it held, where it still
// holds one of the pasted texts; one that a paste still waits on offers that paste's text.
QCoro::Task<> giveBack()
{
    State &s = state();
    const QList<PasteboardSelection> lent = s.loans.keys();
    for (const PasteboardSelection selection : lent) {
        if (s.copying > 0)
            break;
        // Read again: a clipboard manager may serve our text by now.
        const std::optional<QList<PasteboardItem>> current = co_await SelectionLoans::read(selection);
        if (s.copying > 0)
            break;
        if (!s.loans.contains(selection))
            continue; // given back meanwhile
        const std::optional<QString> currentText = current ? Pasteboard::plainText(*current) : std::nullopt;
        const bool ours = currentText && s.texts.contains(*currentText);
        if (!ours)
            release(selection);
        if (const Paste *newest = newestNeeding(selection)) {
            // What the selection offers is the text of the newest paste that waits for it: the one
            // the person pastes by hand, and the one a late paste gets where its request cannot be
            // told apart.
            if (newest->offered && ours && *currentText != newest->text)
                pasteboard().setItems(selection, {{plainText, newest->text.toUtf8()}});
            continue;
        }
        const Loan loan = s.loans.take(selection);
        if (!ours) {
            Log::info(u"[TextInjector] "_s + capitalizedNameOf(selection) +
                      u" changed after the paste, keeping the new contents"_s);
        } else if (!loan.held) {
            Log::info(u"[TextInjector] The "_s + nameOf(selection) +
                      u" is not restored: its owner did not hand over what it held before the paste"_s);
        } else {
            pasteboard().setItems(selection, *loan.held); // an empty list clears it, as it was
            if (loan.logRestore)
                Log::info(selection == PasteboardSelection::primary
                              ? u"[TextInjector] Primary selection restored after injection"_s
                              : u"[TextInjector] Clipboard restored after injection"_s);
        }
    }
    if (s.copying > 0)
        s.giveBackDeferred = true;
    if (s.loans.isEmpty())
        s.texts.clear();
}

void finish(quint64 id)
{
    State &s = state();
    s.pastes.removeIf([id](const Paste &paste) { return paste.id == id; });
    giveBack();
}

// A moment after the take, so that a second request of the same paste (another type of the
// text) still finds it.
void markTaken(Paste &paste, bool tell)
{
    State &s = state();
    paste.taken = true;
    if (tell) {
        s.takes.append(paste.id);
        if (s.takes.size() > maxTakesRemembered)
            s.takes.removeFirst();
    }
    if (paste.late && tell)
        Log::info(u"[TextInjector] The target fetched the pasted text late, "_s +
                  QString::number(double(paste.sinceKeys.elapsed()) / 1000.0, 'f', 1) +
                  u" s after the paste; what the selections held comes back now"_s);
    const quint64 id = paste.id;
    QTimer::singleShot(timing().clipboardRestore, Qt::PreciseTimer, [id] { finish(id); });
}

// Whether a fetch by `requestor` may be the paste's target taking it.
bool fetchedBy(const Paste &paste, quint64 requestor)
{
    return paste.window != 0 ? paste.board->sameProcess(requestor, paste.window) : paste.keysSent;
}

// A target comes to its keys in order: a request from it is the oldest paste's whose keys went to
// it and which has not been served that type of the text yet (a paste asks for each type once).
// It gets that paste's text, whatever the selection offers now.
std::optional<QString> serve(PasteboardSelection selection, quint64 requestor, const QString &target)
{
    for (Paste &paste : state().pastes) {
        if (!paste.keysSent || !paste.selections.contains(selection) || paste.servedTargets.contains(target) ||
            !fetchedBy(paste, requestor))
            continue;
        paste.servedTargets.append(target);
        if (!paste.taken)
            markTaken(paste, true);
        return paste.text;
    }
    return std::nullopt;
}

// Follows only so many untaken pastes: the oldest one is no longer watched.
void forgetOldestUntaken()
{
    QList<Paste> &pastes = state().pastes;
    if (pastes.size() <= maxPastes)
        return;
    const auto oldest = std::find_if(pastes.cbegin(), pastes.cend(), [](const Paste &paste) { return !paste.taken; });
    if (oldest != pastes.cend())
        forgetPastes([id = oldest->id](const Paste &paste) { return paste.id == id; }, SelectionLoans::Loss::tooMany);
}

bool sentTo(const Paste &paste, const RunningApplication &target)
{
    if (!paste.keysSent || paste.taken)
        return false;
    if (paste.window != 0 && target.window != 0)
        return paste.window == target.window;
    return paste.process > 0 && paste.process == target.processIdentifier;
}

// Another program took a selection over while pastes wait on it: unless it serves one of our
// texts (a clipboard manager), they can no longer arrive, and the person is told.
QCoro::Task<> onTakenOver(PasteboardSelection selection)
{
    State &s = state();
    const auto waiting = [&s, selection] {
        return s.copying == 0 && std::any_of(s.pastes.cbegin(), s.pastes.cend(), [selection](const Paste &paste) {
                   return paste.offered && !paste.taken && paste.selections.contains(selection);
               });
    };
    if (!waiting())
        co_return;
    const std::optional<QList<PasteboardItem>> current = co_await SelectionLoans::read(selection);
    if (!waiting() || holdsOurs(current))
        co_return;
    const qsizetype lostBefore = s.lost.size();
    release(selection);
    if (s.lost.size() != lostBefore && s.onLost)
        s.onLost();
}

void follow(const std::shared_ptr<Pasteboard> &board)
{
    board->setFetchServer(serve);
    QList<QPointer<Pasteboard>> &followed = state().followed;
    followed.removeIf([](const QPointer<Pasteboard> &pointer) { return pointer.isNull(); });
    if (std::any_of(followed.cbegin(), followed.cend(),
                    [&board](const QPointer<Pasteboard> &pointer) { return pointer == board.get(); }))
        return;
    followed.append(board.get());
    QObject::connect(board.get(), &Pasteboard::takenOver, board.get(),
                     [](PasteboardSelection selection) { onTakenOver(selection); });
}

} // namespace

QCoro::Task<std::optional<QList<PasteboardItem>>> SelectionLoans::read(PasteboardSelection selection)
{
    // Held across the wait: the installed set may be replaced meanwhile.
    const std::shared_ptr<Pasteboard> board = Backends::installed()->pasteboard;
    const std::optional<QList<PasteboardItem>> items = co_await board->read(selection, timing().selectionRead);
    co_return items;
}

QCoro::Task<quint64> SelectionLoans::offer(QString text, QList<PasteboardSelection> selections,
                                           std::optional<RunningApplication> target, bool logRestore)
{
    State &s = state();
    Paste paste;
    paste.id = ++s.lastId;
    paste.text = text;
    paste.selections = selections;
    paste.window = target ? target->window : 0;
    paste.process = target ? target->processIdentifier : 0;
    paste.logRestore = logRestore;
    paste.board = Backends::installed()->pasteboard;
    const quint64 id = paste.id;
    follow(paste.board);
    // Registered before the reads, so that nothing is given back under them.
    s.pastes.append(paste);
    forgetOldestUntaken();

    // All asked at once: two busy owners cost one wait.
    std::vector<QCoro::Task<std::optional<QList<PasteboardItem>>>> reads;
    for (const PasteboardSelection selection : std::as_const(selections))
        reads.push_back(read(selection));
    for (qsizetype i = 0; i < selections.size(); ++i) {
        const PasteboardSelection selection = selections.at(i);
        const std::optional<QList<PasteboardItem>> current = co_await reads[std::size_t(i)];
        if (s.loans.contains(selection) && holdsOurs(current)) {
            // Still an earlier paste's text: what the person had before it is what comes back.
            s.loans[selection].logRestore |= logRestore;
            continue;
        }
        if (!current)
            Log::info(u"[TextInjector] The owner of the "_s + nameOf(selection) +
                      u" did not answer; it is not put back after the paste"_s);
        release(selection);
        s.loans.insert(selection, Loan{current, logRestore});
    }
    if (!s.texts.contains(text))
        s.texts.append(text);
    for (const PasteboardSelection selection : std::as_const(selections))
        pasteboard().setItems(selection, {{plainText, text.toUtf8()}});
    if (Paste *offered = find(id))
        offered->offered = true;
    co_return id;
}

void SelectionLoans::keysSent(quint64 paste)
{
    Paste *sent = find(paste);
    if (!sent)
        return;
    sent->keysSent = true;
    sent->sinceKeys.start();
    // Our own windows read our selections without asking.
    if (sent->process == QCoreApplication::applicationPid())
        markTaken(*sent, true);
}

void SelectionLoans::abandon(quint64 paste)
{
    if (Paste *unsent = find(paste))
        markTaken(*unsent, false);
}

QCoro::Task<bool> SelectionLoans::taken(quint64 paste, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
    for (;;) {
        Paste *waiting = find(paste);
        if (!waiting)
            co_return state().takes.contains(paste);
        if (waiting->taken)
            co_return true;
        if (deadline.hasExpired()) {
            waiting->late = true;
            co_return false;
        }
        // Held across the wait: the paste may be given up meanwhile.
        const std::shared_ptr<Pasteboard> board = waiting->board;
        co_await NextSignal(board.get(), &Pasteboard::fetched,
                            std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
}

std::optional<bool> SelectionLoans::takenState(quint64 paste)
{
    if (const Paste *followed = find(paste))
        return followed->taken;
    if (state().takes.contains(paste))
        return true;
    return std::nullopt;
}

void SelectionLoans::passedBy(quint64 paste)
{
    forgetPastes([paste](const Paste &followed) { return followed.id == paste && !followed.taken; }, Loss::wentPast,
                 false);
}

bool SelectionLoans::awaitsTake(const std::optional<RunningApplication> &target)
{
    const QList<Paste> &pastes = state().pastes;
    return target && std::any_of(pastes.cbegin(), pastes.cend(),
                                 [&target](const Paste &paste) { return sentTo(paste, *target); });
}

QCoro::Task<bool> SelectionLoans::settle(std::optional<RunningApplication> target)
{
    if (!awaitsTake(target))
        co_return false;
    State &s = state();
    QList<PasteboardSelection> used;
    for (const Paste &paste : std::as_const(s.pastes))
        if (sentTo(paste, *target))
            for (const PasteboardSelection selection : paste.selections)
                if (!used.contains(selection))
                    used.append(selection);
    // A selection that holds something else now: what it held can no longer arrive.
    for (const PasteboardSelection selection : std::as_const(used)) {
        const std::optional<QList<PasteboardItem>> current = co_await read(selection);
        if (current && !holdsOurs(current) && s.copying == 0)
            release(selection);
    }
    if (!awaitsTake(target))
        co_return false;
    // A window that answers now has come to everything sent before: it went past what it did not take.
    const std::shared_ptr<KeySynthesizer> keys = Backends::installed()->keySynthesizer;
    const WindowAnswer answer = co_await keys->ask(target->window, timing().windowAnswer);
    if (answer == WindowAnswer::answered) {
        // A fetch it made before it answered may still be on its way.
        co_await QCoro::sleepFor(timing().afterAnswer);
        forgetPastes([&target](const Paste &paste) { return sentTo(paste, *target); }, Loss::wentPast);
    }
    co_return awaitsTake(target);
}

QList<SelectionLoans::Lost> SelectionLoans::takeLost()
{
    return std::exchange(state().lost, {});
}

void SelectionLoans::setOnLost(std::function<void()> handler)
{
    state().onLost = std::move(handler);
}

SelectionLoans::CopyGuard::CopyGuard()
{
    ++state().copying;
}

SelectionLoans::CopyGuard::~CopyGuard()
{
    State &s = state();
    if (--s.copying == 0 && std::exchange(s.giveBackDeferred, false))
        giveBack();
}
