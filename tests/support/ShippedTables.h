// A fixture for tests against the tables shipped in the source tree: every
// test starts without an engine instance, and what it loads is gone after it.
// The including test target defines VARNISK_TEST_SOURCE_CONF_DIR.
#pragma once

#include "engine/Morvane.h"

#include <gtest/gtest.h>

class ShippedTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        morvane::CMorvane::DestroyInstance();
        morvane::CMorvane::SetConfigFolder(VARNISK_TEST_SOURCE_CONF_DIR);
    }
    void TearDown() override {
        morvane::CMorvane::DestroyInstance();
        morvane::CMorvane::SetConfigFolder(nullptr);
    }
};
