#include "app/Start.h"
#include "net/ui/Dialog.h"
