#pragma once
// Reads what Writer wrote.

int ReadBack();
