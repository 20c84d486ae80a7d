#include "app/SystemMessages.h"

#include "platform/FileCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace arcavel {

TSystemMessages::TSystemMessages(int startupDelaySeconds, QObject *parent) : QObject(parent), logind_(this) {
  resume_.setSingleShot(true);
  // A delay of 0 (only an edited preferences file gives it) starts the timer at once.
  resume_.setInterval(std::max(0, startupDelaySeconds) * 1000);
  connect(&resume_, &QTimer::timeout, this, [this] {
    if (StartScheduleTimer) StartScheduleTimer();
  });
  connect(&logind_, &TLogindSignals::PrepareForSleep, this, [this](bool start) {
    if (start)
      Suspending();
    else
      Resumed();
  });
  connect(&logind_, &TLogindSignals::PrepareForShutdown, this, [this](bool start) {
    if (start && OnShutdown) OnShutdown();
  });
}

TSystemMessages::~TSystemMessages() {
  mountNotifier_.reset();
  if (mountInfo_ >= 0) sys::Close(mountInfo_);
}

void TSystemMessages::Start() {
  logind_.Start(QStringLiteral("Arcavel"), QStringLiteral("Stopping the backup schedules"));
  // The kernel marks the mount table as changed with an exceptional condition on the open file.
  mountInfo_ = sys::Open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (mountInfo_ >= 0) {
    mountNotifier_ = std::make_unique<QSocketNotifier>(mountInfo_, QSocketNotifier::Exception);
    connect(mountNotifier_.get(), &QSocketNotifier::activated, this, &TSystemMessages::MountTableChanged);
  }
}

void TSystemMessages::MountTableChanged() {
  // Reading the table to its end acknowledges the change.
  char buf[4096];
  sys::LSeek(mountInfo_, 0, SEEK_SET);
  while (sys::Read(mountInfo_, buf, sizeof buf) > 0) {
  }
  if (OnMountsChanged) OnMountsChanged();
}

void TSystemMessages::Suspending() {
  resume_.stop();
  if (StopScheduleTimer) StopScheduleTimer();
}

void TSystemMessages::Resumed() { resume_.start(); }

}  // namespace arcavel
