#include "net/ui/Dialog.h"
