/*
 * Hands out the prompts set by the caller, else its own, made on first need.
 */
#include "schedule/ui/WindowPrompts.h"

#include "controls/QtPrompts.h"

namespace arcavel {

TWindowPrompts::TWindowPrompts() = default;
// Deleting own_ needs the complete TQtPrompts, which the header only declares.
TWindowPrompts::~TWindowPrompts() = default;

IUserPrompts &TWindowPrompts::Get() {
  if (prompts_) return *prompts_;
  if (!own_) own_ = std::make_unique<TQtPrompts>(iaPrompt);
  return *own_;
}

}  // namespace arcavel
