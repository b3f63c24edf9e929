/*
 * Lets four threads write, read back and save through one shared defaults object, each with a key
 * of its own, then opens the same domain a second time to see that the last values reached the
 * file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Ref.h"
#include "Foundation/UserDefaults.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::UserDefaults;

// Control threads (main, sequencer) read and write defaults at the same time.
TEST(UserDefaultsThreads, ConcurrentReadsWritesAndSaves)
{
    testsupport::TemporaryDirectory folder;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    // The constructor works out its file path from the environment, so the variable has to be set
    // before this.
    auto defaults = foundation::make<UserDefaults>("threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string key = "key" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                defaults->setInt(key, i);
                // No other thread writes this key, so the value just set must come back.
                EXPECT_EQ(defaults->intForKey(key), i);
                (void)defaults->floatForKey("key0");
                if (i % 50 == 0) {
                    EXPECT_TRUE(defaults->synchronize());
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The loops save for the last time at i = 150, so this save carries the final 199.
    ASSERT_TRUE(defaults->synchronize());
    auto reread = foundation::make<UserDefaults>("threads");
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reread->intForKey("key" + std::to_string(t)), 199);
}
