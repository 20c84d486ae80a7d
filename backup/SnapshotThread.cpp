/*
 * Runs one session's snapshot creation on its own thread and hands the result back through a
 * shared TState. Execute is static and owns shared pointers to the session and the state, so it
 * can go on after this object is gone. The cancel flag is read before creation and again after it.
 */
#include "backup/SnapshotThread.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <chrono>

namespace arcavel {

namespace {
// How long the destructor waits for a worker before it abandons it.
constexpr auto kJoinLimit = std::chrono::seconds(2);
}  // namespace

TSnapshotThread::TSnapshotThread(const QString &drive)
    : drive_(drive), session_(std::make_shared<TVolumeShadowCopy>()), state_(std::make_shared<TState>()) {}

TSnapshotThread::~TSnapshotThread() {
  Cancel();
  // Not joinable means that Start never ran.
  if (!thread_.joinable()) return;
  std::unique_lock lock(state_->mutex);
  const bool ended = state_->cv.wait_for(lock, kJoinLimit, [&] { return state_->done; });
  lock.unlock();
  if (ended) {
    // done is set in Execute's last step, so this join is short.
    thread_.join();
  } else {
    // The status sink points into the run, which goes on without us.
    session_->SetOnStatusMessage(nullptr);
    thread_.detach();
  }
}

void TSnapshotThread::Start() {
  // The thread stays joinable until the destructor, so a second call does nothing even after the
  // worker has ended.
  if (thread_.joinable() || Done()) return;
  thread_ = std::thread(&TSnapshotThread::Execute, drive_, session_, state_);
}

void TSnapshotThread::Execute(const QString &drive, std::shared_ptr<TVolumeShadowCopy> session,
                         std::shared_ptr<TState> state) {
  bool success = false;
  QString device, error;
  try {
    session->WriteLineToLog(SafeFormat(_("Starting snapshot creation for \"%s\""), {drive}));
    session->Initialize();
    session->CreateSnapshotSet(drive, &state->cancel);
    device = session->GetLastShadowDeviceName();
    success = true;
  } catch (const std::exception &e) {
    // what() serves standard exceptions such as std::bad_alloc; Message() replaces it for the
    // program's own type.
    error = e.what() ? QString::fromUtf8(e.what()) : QString();
    if (const auto *ex = dynamic_cast<const Exception *>(&e)) error = ex->Message();
    session->WriteLineToLog(SafeFormat(_("ERROR: %s"), {error}));
  }
  // Nobody reads through a snapshot made after the run stopped waiting.
  if (success && state->cancel.load(std::memory_order_acquire)) {
    // error stays empty here. A cancel that arrives after this check leaves the snapshot in the
    // session, whose destructor deletes it.
    session->Release(nullptr);
    success = false;
    device.clear();
  }
  // All results are set under one lock, so whoever sees done also sees the rest.
  std::lock_guard lock(state->mutex);
  state->success = success;
  state->deviceName = device;
  state->error = error;
  state->done = true;
  state->cv.notify_all();
}

bool TSnapshotThread::WaitFor(int ms) {
  std::unique_lock lock(state_->mutex);
  // A negative time counts as 0, a plain poll. The predicate covers a worker that has already
  // ended.
  return state_->cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [&] { return state_->done; });
}

// Only sets a flag; it neither waits nor interrupts a running call.
void TSnapshotThread::Cancel() { state_->cancel.store(true, std::memory_order_release); }

bool TSnapshotThread::Done() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

// False also while the worker is still running, so wait for its end first.
bool TSnapshotThread::Success() const {
  std::lock_guard lock(state_->mutex);
  return state_->success;
}

QString TSnapshotThread::ShadowDeviceName() const {
  std::lock_guard lock(state_->mutex);
  return state_->deviceName;
}

QString TSnapshotThread::ErrorText() const {
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

}  // namespace arcavel
