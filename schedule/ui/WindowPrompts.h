#pragma once
// The questions and messages of the scheduling windows: the window prompts, or the ones a test
// or a caller hands in.

#include "base/UserPrompts.h"

#include <memory>

namespace arcavel {

class TQtPrompts;

class TWindowPrompts {
 public:
  TWindowPrompts();
  ~TWindowPrompts();
  void Set(IUserPrompts *prompts) { prompts_ = prompts; }
  IUserPrompts &Get();

 private:
  IUserPrompts *prompts_ = nullptr;
  std::unique_ptr<TQtPrompts> own_;
};

}  // namespace arcavel
