#include "engine_thread.h"

#include <QElapsedTimer>
#include <cstdio>
#include <memory>
#include <utility>

EngineThread::EngineThread(bool reportTiming) : reportTiming_(reportTiming) {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
    refinePool_.setMaxThreadCount(1);
    // The refinement keeps its buffers per thread from one call to the next: a thread that
    // expired would take them along and the next refinement would fault them in again.
    refinePool_.setExpiryTimeout(-1);
    provisionalPool_.setMaxThreadCount(1);
    provisionalPool_.setExpiryTimeout(-1);
}

EngineThread::~EngineThread() {
    provisionalPool_.waitForDone();
    refinePool_.waitForDone();
    pool_.waitForDone();
}

void EngineThread::Start(document::EngineJob job, Done done) {
    QElapsedTimer requested;
    requested.start();
    QThreadPool& pool = job.task == document::EngineTask::Refine        ? refinePool_
                        : job.task == document::EngineTask::Provisional ? provisionalPool_
                                                                        : pool_;
    pool.start([this, job = std::move(job), done = std::move(done), requested] {
        QElapsedTimer running;
        running.start();
        auto outcome = std::make_shared<document::EngineOutcome>(document::RunEngineJob(job));
        const qint64 runningMs = running.elapsed();
        const bool preSegmented = outcome->task == document::EngineTask::PreSegment &&
                                  outcome->status == document::EngineStatus::Done;
        const bool report = reportTiming_ && outcome->task != document::EngineTask::PreSegment;
        QMetaObject::invokeMethod(
            this,
            [outcome, done, requested, runningMs, report] {
                const char* what = outcome->task == document::EngineTask::Refine ? "refine"
                                   : outcome->task == document::EngineTask::Provisional
                                       ? "provisional"
                                       : "engine";
                done(std::move(*outcome));
                if (report) {
                    std::fprintf(stderr, "quillane: %s job %lld ms, asked to shown %lld ms\n", what,
                                 runningMs, requested.elapsed());
                }
            },
            Qt::QueuedConnection);
        // With the outcome on its way: the first stroke's job then finds its buffers made, and
        // the regions a selection with mixed marks needs, with the provisional cut made from
        // them, are made on the other thread, where they do not hold up the first cut.
        if (preSegmented) {
            document::PrepareOutcomeBuffers(job.image);
            refinePool_.start([image = job.image] { document::ProvisionalInputsOf(image); });
        }
    });
}
