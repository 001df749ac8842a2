// EngineThread: the editor's engine jobs on a thread of their own, with their outcomes handed
// back on the thread that owns this object (the window's), through its event loop.
#ifndef QUILLANE_APP_ENGINE_THREAD_H
#define QUILLANE_APP_ENGINE_THREAD_H

#include <QObject>
#include <QThreadPool>

#include "editor/editor.h"

// One thread for the engine: it is not reentrant, and its calls must keep their order. Edge
// refinements (EngineTask::Refine) and the image's regions (document::RegionsOf) need no engine
// state and are made on a second thread, so that they never hold up the next selection.
// Provisional selections (EngineTask::Provisional) have a third thread of their own, so that they
// never wait behind the exact cut or a refinement. Each outcome is queued to the owning thread,
// and dropped there once this object is gone.
class EngineThread final : public QObject, public editor::JobRunner {
  public:
    // With `reportTiming`, each job's time and the time from asking to shown go to stderr.
    explicit EngineThread(bool reportTiming = false);
    // A computation under way finishes first; its outcome then goes with this object.
    ~EngineThread() override;

    void Start(document::EngineJob job, Done done) override;

  private:
    bool reportTiming_;
    QThreadPool pool_;
    QThreadPool refinePool_;
    QThreadPool provisionalPool_;
};

#endif  // QUILLANE_APP_ENGINE_THREAD_H
