/*
 * Runs commands one after another on a worker thread that lives as long as the object. start()
 * posts a job there through a queued call to context_; the job's ending is queued back to the
 * creating thread, where current_ is cleared, done runs and finished() is emitted. post() and
 * runAndWait() go through the same queue, so work runs in the order it was posted. pending_ counts
 * started commands and posted work that have not ended yet; runAndWait() is not counted.
 */
#include "ui/figure_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <string>

#include "figure/messages.h"

void FigureWorker::Job::Report(const QString& phase, double fraction) {
    const std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
    fraction_ = fraction;
}

QString FigureWorker::Job::Phase() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return phase_;
}

double FigureWorker::Job::Fraction() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return fraction_;
}

FigureWorker::FigureWorker(QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("figure"));
    context_ = new QObject;
    // moveToThread() refuses an object that has a parent, so context_ has none and is deleted
    // through the thread's finished signal instead.
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    // The thread's messages go to this object's thread, where the window's handler is installed.
    QPointer<FigureWorker> self(this);
    QMetaObject::invokeMethod(context_, [self] {
        SetMessageHandler([self](MessageKind kind, const std::string& text) {
            if (self == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(
                self.data(), [kind, text] { ShowMessage(kind, text); }, Qt::QueuedConnection);
        });
    });
}

FigureWorker::~FigureWorker() {
    cancel();
    // Everything posted runs before the thread stops (quitting its loop could drop queued work,
    // figures left to destroy among it).
    QMetaObject::invokeMethod(
        context_, [] {}, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool FigureWorker::start(std::function<void(Job&)> work, std::function<void(Job&)> done) {
    if (busy()) {
        return false;
    }
    auto job = std::make_shared<Job>();
    current_ = job;
    ++pending_;
    QPointer<FigureWorker> self(this);
    QMetaObject::invokeMethod(context_, [self, job, work = std::move(work),
                                         done = std::move(done)]() mutable {
        try {
            work(*job);
        } catch (const std::exception& error) {
            ShowMessage(MessageKind::Warning, std::string("The command failed: ") + error.what());
            // A job that threw counts as cancelled from here on, so done still runs for it and
            // sees Cancelled().
            job->cancel_ = true;
        }
        auto finish = [self, job, done = std::move(done)] {
            if (self == nullptr) {
                return;
            }
            // Cleared before done runs, so busy() is already false and done may start the next
            // command itself.
            self->current_.reset();
            --self->pending_;
            done(*job);
            emit self->finished();
        };
        if (self != nullptr) {
            QMetaObject::invokeMethod(self.data(), std::move(finish), Qt::QueuedConnection);
        }
    });
    return true;
}

void FigureWorker::cancel() {
    if (current_ != nullptr) {
        current_->cancel_ = true;
    }
}

void FigureWorker::post(std::function<void()> work) {
    ++pending_;
    QMetaObject::invokeMethod(context_, [this, work = std::move(work)] {
        work();
        --pending_;
    });
}

// Must be called from a thread other than the worker's: a blocking queued call to one's own thread
// deadlocks.
void FigureWorker::runAndWait(std::function<void()> work) {
    QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection);
}

// A command's ending arrives as an event on the creating thread, so sleeping alone would never see
// busy() turn false; each round therefore processes events first.
bool FigureWorker::waitForIdle(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (busy() || pending_.load() > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
