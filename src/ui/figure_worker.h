#pragma once
// The thread on which the window's figures are made, changed and destroyed, so that the user
// interface thread only draws and answers while a phase runs.

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// One long-lived thread runs the jobs in the order they are posted. A figure's unit-level state
// (the tracing matrix, the sweep, CurrentTriplets, the node and bone counts, Polarity) is
// thread_local, so every figure the window holds is made, changed and destroyed on this thread:
// the state a phase leaves is the state the next phase on the same figure finds.
//
// Messages of the core raised on the thread (a failed sweep event) are handed to the thread that
// created the worker and shown there through its message handler, in order; the job does not
// wait for them.
class FigureWorker : public QObject {
    Q_OBJECT

  public:
    // What a running job can see and report; read from both threads.
    class Job {
      public:
        // The user asked to stop; the job stops at its next phase boundary.
        const std::atomic<bool>& Cancel() const { return cancel_; }
        bool Cancelled() const { return cancel_.load(); }
        // The phase that runs and how far the command has got (0 to 1; below 0 when the phase
        // tells nothing until it ends).
        void Report(const QString& phase, double fraction);
        QString Phase() const;
        double Fraction() const;

      private:
        friend class FigureWorker;
        std::atomic<bool> cancel_{false};
        mutable std::mutex mutex_;
        QString phase_;
        double fraction_ = 0.0;
    };

    explicit FigureWorker(QObject* parent = nullptr);
    // Cancels the running job and waits for the posted ones to end (they see Cancelled()).
    ~FigureWorker() override;
    FigureWorker(const FigureWorker&) = delete;
    FigureWorker& operator=(const FigureWorker&) = delete;

    // Runs work on the thread; then done runs on the creating thread with the job (cancelled or
    // not). Only one command runs at a time: start() while busy() is refused (returns false).
    bool start(std::function<void(Job&)> work, std::function<void(Job&)> done);
    // Asks the running command to stop.
    void cancel();
    // A command has been started and its done has not run yet.
    bool busy() const { return current_ != nullptr; }
    // The running command, or nullptr.
    const Job* current() const { return current_.get(); }

    // Runs work on the thread after what is posted already, without a command (destroying a
    // figure the window no longer shows).
    void post(std::function<void()> work);
    // Runs work on the thread and waits for it (short work only: rebuilding a packed figure).
    void runAndWait(std::function<void()> work);

    // Processes events until no command runs and everything posted has run, or timeoutMs passed;
    // returns whether it is idle.
    bool waitForIdle(int timeoutMs);

  signals:
    // A command has ended (after its done has run).
    void finished();

  private:
    QThread thread_;
    // Lives on thread_: queued calls to it run there.
    QObject* context_ = nullptr;
    std::shared_ptr<Job> current_;
    std::atomic<int> pending_{0};
};
