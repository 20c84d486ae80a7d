#pragma once
// Writes; its source calls back into Reader through Names.h, a header without a source.

int WriteOut();
