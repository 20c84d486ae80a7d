#pragma once
// Keeps the computer awake while a backup runs: an inhibitor lock of the login manager in
// "block" mode holds off sleep and, unless the display may switch off, the idle action (screen
// blanking, idle suspend). The lock is withdrawn when the object goes away, however the run ends.
// Where the login manager cannot be reached nothing is held and nothing fails.

#include <QString>

namespace arcavel {

class TKeepAwake {
 public:
  // Who and Why are what the login manager shows to users who ask what holds the machine up.
  TKeepAwake(bool displayMayTurnOff, const QString &who, const QString &why);
  ~TKeepAwake();
  TKeepAwake(const TKeepAwake &) = delete;
  TKeepAwake &operator=(const TKeepAwake &) = delete;

  bool Held() const { return fd_ >= 0; }
  // Withdraws the request now (also done by the destructor).
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace arcavel
