// SPDX-License-Identifier: MIT
#include "io/Processors.h"

#include <gtest/gtest.h>

#include "support/OneProcessor.h"

namespace pixelbay {
namespace {

// The count follows the thread's affinity mask, as taskset or a container's CPU set leave it,
// not the processors the machine has.
TEST(ProcessorCount, IsWhatTheAffinityMaskAllows) {
    const int all = test::AllowedProcessors();
    ASSERT_GT(all, 0);
    EXPECT_EQ(ProcessorCount(), all);
    {
        const test::OneProcessor one;
        ASSERT_TRUE(one.held());
        EXPECT_EQ(ProcessorCount(), 1);
    }
    EXPECT_EQ(ProcessorCount(), all);
}

}  // namespace
}  // namespace pixelbay
