/*
 * WriteOut calls ReadBack, whose declaration arrives only through Names.h.
 */
#include "base/Writer.h"

#include "base/Names.h"

int WriteOut() { return kFirstName + ReadBack(); }
