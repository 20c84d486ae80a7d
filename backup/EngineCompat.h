#pragma once
// Run result and run status of a backup. These belong to the task model's shared types; they
// stand here only until the model's types are merged, with the same names and ordinals.

#include <cstdint>

namespace arcavel {

enum TBuResult : uint8_t { brOK, brShutdown, brLogOff, brStandby, brHibernate, brError, brWait, brRepeat };
enum TBuStatus : uint8_t { bsOK, bsCanceled, bsCancelAll, bsFull, bsBroken };

}  // namespace arcavel
