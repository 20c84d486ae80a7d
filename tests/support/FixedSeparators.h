#pragma once
// Tests of number texts fix the locale's separators ("." and ",") and put the user's back.

#include "base/SafeFormat.h"

#include <gtest/gtest.h>

namespace arcavel::test {

class FixedSeparatorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings().DecimalSeparator = u'.';
    FormatSettings().ThousandSeparator = u',';
  }
  void TearDown() override { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

}  // namespace arcavel::test
