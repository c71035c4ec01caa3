#pragma once

// A reader's connection sequence: every decision about the reader's connection is a step of it,
// run one at a time in the order the events that call for it were posted.
//
// Thread map of the sequence:
//
//   Thread                            What it does here
//   --------------------------------  ------------------------------------------------------------
//   The application's                 connect(), disconnect(): post its step (run on this thread
//                                     when no step runs) and wait for its answer (awaitConnect,
//                                     awaitDisconnect)
//   The library's own work (a link    connect(), disconnect(): post its step and answer at once;
//   thread, a step, an                closeConnection(), finish(), report(): post a step;
//   initialisation or keep-alive      endAsked(): the initialisation's look at the end mark
//   turn of any reader)
//   The thread that lets the reader   release(): answers what posts the step that ends the
//   go (the application's last        connection, which that thread runs once make's own hold on
//   pointer)                          the reader has gone
//   A pool thread of the sequence     the steps, one at a time: the only code that reads or writes
//   (one at a time, global queue)     the fields below (the compiler holds it: they are private,
//                                     and only the steps and the waits of the calls are members)
//   The open's thread (global queue)  its look at the end mark (openBegins, which takes an end
//                                     asked), then the transport's open; its outcome comes back
//                                     as a step
//   A stop's thread (global queue)    the stop of a running inventory
//   The stop's watch (global queue)   waits for the stop's answer, at most its pause, then posts
//                                     the close as a step
//
// The answers (`Answer`) are where a waiting call and its step meet: their lock is held only to
// read or change the answer. The connection word (`connection_`) is an atomic: the steps write
// its number and phase and ask the end; the initialisation's looks and the open's look take the
// end mark on their threads, and triggerDisconnect() reads it. `connectOwed_` is an atomic for
// autoReconnect(). No step waits for a delegate, a completion, an initialisation, an inventory's
// stop or the transport's open; a step waits for the transport's close, a Vk210 send turn and a log
// sink called for its records.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvanerfid/core/DeviceEnums.h"

namespace orvane {

class BaseReader;

class ConnectionSequence {
  public:
    // The sequence of `reader`, which owns it and outlives every step it runs.
    explicit ConnectionSequence(BaseReader& reader);
    ConnectionSequence(const ConnectionSequence&) = delete;
    ConnectionSequence& operator=(const ConnectionSequence&) = delete;
    ~ConnectionSequence();

    // The calls. `waits`: the caller waits for the step's answer (see BaseReader::connect and
    // BaseReader::disconnect); else the step is posted and the call answers true at once.
    bool connect(bool waits);
    bool disconnect(bool waits);
    // A transport state report of connection `link`, as a step.
    void report(ConnectState state, uint64_t link);
    // Ends connection `link` and no later one, as a step; then `then` (if any) on the global
    // queue once that step has run, or was dropped with the reader gone.
    void closeConnection(uint64_t link, std::function<void()> then);
    // The initialisation of connection `link` has ended well: it stands, unless its end was
    // asked meanwhile.
    void finish(uint64_t link);
    // The application let the reader go: what posts the step that ends its connection, callable
    // once the reader's object may have ended (a step of a reader gone does nothing).
    std::function<void()> release();
    // Owes (or withdraws) a connect() for the connection's end, as a step.
    void setAutoReconnect(bool value);

    // Read on any thread.
    bool triggerDisconnect() const;
    bool autoReconnect() const { return connectOwed_.load(); }
    // The initialisation's look: whether the end of connection `link` was asked; once true, no
    // later connect() withdraws it.
    bool endAsked(uint64_t link);

    // Test seam: runs `block` as a step, after every step posted so far.
    void afterSteps(std::function<void()> block);
    // Test seam: `pause` (nullptr: none) runs in every move of an end mark, on the moving thread,
    // between its read of the connection word and its compare-and-set. It must not throw.
    static void setMarkPause(void (*pause)());
    // Whether the calling thread runs a step of this sequence, or of any reader's.
    bool runsHere() const;
    static bool runsAny();

  private:
    // A call waiting for its answer.
    struct Answer;
    // `opening`: the transport is asked to open the connection and has not said how it went.
    enum class Phase { none, opening, making, standing, closing };
    using Step = std::function<void(ConnectionSequence&)>;
    // The steps posted and not yet run, shared with the pool thread that runs them.
    struct Steps;

    // Posts `step`; it runs only while the reader lives, after every step posted before it.
    // `here`: a call that waits for its answer runs its step on its own thread when no step runs.
    void post(Step step, bool here = false);
    // Posts without holding the reader.
    static void postStep(const std::weak_ptr<BaseReader>& weak, const std::shared_ptr<Steps>& steps,
                         Step step);
    static void startDrain(const std::weak_ptr<BaseReader>& weak,
                           const std::shared_ptr<Steps>& steps);
    static void drainSteps(const std::weak_ptr<BaseReader>& weak,
                           const std::shared_ptr<Steps>& steps);
    void runStep(const Step& step);

    // A call: its step posted (run here when no step runs, for a caller that waits), then its
    // wait for the answer.
    using Ask = void (ConnectionSequence::*)(const std::shared_ptr<Answer>&);
    using Await = bool (ConnectionSequence::*)(const std::shared_ptr<Answer>&);
    bool call(bool waits, Ask ask, Await await);
    // The caller's side: waits for the step's answer within the call's bounds.
    bool awaitConnect(const std::shared_ptr<Answer>& answer);
    bool awaitDisconnect(const std::shared_ptr<Answer>& answer);

    // Steps. `answer` null: a call made on a thread that does not wait.
    void askConnect(const std::shared_ptr<Answer>& answer);
    void askDisconnect(const std::shared_ptr<Answer>& answer);
    void reportArrived(ConnectState state, uint64_t link);
    void initialisationFinished(uint64_t link);
    void closeAsked(uint64_t link);
    void closeOverdue(const std::shared_ptr<Answer>& answer);
    void oweOpen();
    // Asks the transport to open a connection for the connects waiting (claimed first), unless
    // none is owed one: the open runs on a thread of its own (askOpen) and its reports and
    // outcome (openEnded) follow as steps.
    void openOwed();
    void askOpen(uint64_t link);
    // On the open's thread, before the transport is asked: whether connection `link` is still the
    // one being opened and its end was not asked (an end asked is taken: no link opens for it).
    bool openBegins(uint64_t link);
    // `began`: the transport was asked to open the link; `opened`: it did.
    void openEnded(uint64_t link, bool began, bool opened);
    // A connect() whose step acted gave up waiting: the connection it asked for ends unless
    // another call waits for it.
    void connectGaveUp();
    // Ends the standing connection: the event line closed, a running inventory stopped on a
    // thread of its own, the link closed (at once, or as a step once the stop is answered).
    void closeStanding();
    // Closes the standing connection `link`; a close the transport refuses keeps it standing.
    void closeStopped(uint64_t link);
    // Closes connection `link`; the phase is closing once the transport was asked.
    void closeLink(uint64_t link);
    // The release's step: nothing more is wanted, and the connection ends whatever its phase.
    void endReleased();

    // The one rule of "no open": a connection is wanted while the application's last call asked
    // for one and the application holds the reader. A step that finds none wanted opens nothing,
    // adopts nothing the transport opens, and ends a connection being made at its Connected.
    bool wanted() const;
    // The reader's log tag.
    const std::string& tag() const;
    // Whether the transport no longer holds the connection followed open.
    bool linkGoing() const;
    // Answers each call in `answers` with `value` (those whose caller gave up are skipped).
    static void settle(std::vector<std::shared_ptr<Answer>>& answers, bool value);

    // The connection in one word: its number, its phase and the end mark, so a mark always
    // belongs to one connection and a phase to one number. `kEndDone`: the connection whose end
    // was asked has ended; its looks read it as taken.
    enum : uint64_t { kEndNone = 0, kEndAsked = 1, kEndTaken = 2, kEndDone = 3 };
    static constexpr uint64_t kMarkBits = 3;
    static constexpr int kPhaseShift = 2;
    static constexpr uint64_t kPhaseBits = uint64_t{7} << kPhaseShift;
    static constexpr int kLinkShift = 5;
    Phase phase() const {
        return static_cast<Phase>((connection_.load() & kPhaseBits) >> kPhaseShift);
    }
    uint64_t ownLink() const { return connection_.load() >> kLinkShift; }
    void setPhase(Phase phase);
    // Follows connection `link` in `phase`, its end mark clear.
    void follow(uint64_t link, Phase phase) {
        connection_.store(link << kLinkShift | static_cast<uint64_t>(phase) << kPhaseShift |
                          kEndNone);
    }
    // Asks the end of connection `link`; false when it is not the one followed, or its end was
    // already taken.
    bool askEnd(uint64_t link);
    // Withdraws an end asked and not yet taken; true when withdrawn.
    bool withdrawEnd(uint64_t link);
    // For connection `link` only: moves its end mark from `from` to `to` and answers true; any
    // other mark stays and is answered by `stays`. False for another connection.
    template <class Stays>
    bool moveMark(uint64_t link, uint64_t from, uint64_t to, Stays stays);
    // Marks the ended connection: phase none, an end asked or taken done; the number is kept, so
    // its late reports are told apart by it.
    void ended();

    BaseReader& reader_;
    const std::shared_ptr<Steps> steps_;
    // Whether the application's last call leaves a connection wanted: false from a disconnect()
    // to the next connect().
    bool wanted_ = true;
    // Calls waiting for a connection (answered once it stands, or by the next one opened), and
    // whether a connect() that waits for nobody is owed one.
    std::vector<std::shared_ptr<Answer>> connectWaiters_;
    std::atomic<bool> connectOwed_{false};
    // The calls each open in flight was asked for, by the number of the link it opens: answered
    // by that open's outcome only (an earlier open's outcome may come after the next is asked).
    std::map<uint64_t, std::vector<std::shared_ptr<Answer>>> opening_;
    // disconnect() calls waiting for the end of the connection.
    std::vector<std::shared_ptr<Answer>> disconnectWaiters_;
    // The connection being made, standing or closing (0: none yet): see kLinkShift.
    std::atomic<uint64_t> connection_{0};
};

}  // namespace orvane
