/*
 * ReadBack builds on WriteOut, which calls ReadBack in turn.
 */
#include "base/Reader.h"

#include "base/Writer.h"

int ReadBack() { return WriteOut() + 1; }
