#include <gtest/gtest.h>

#include "core/exchange/exchange.h"

using namespace fenira::exchange;

TEST(Csv, Smoke) { EXPECT_EQ(importParseCSV("a;b\n1;2").size(), 2u); }
