#include <gtest/gtest.h>

#include <dlfcn.h>

#include "Engine/CEffectWrapperBinding.h"

namespace {

TEST(EffectWrapperBinding, WithoutTheWrapperNothingIsCalledAndNothingFails)
{
    // The test program links no effect wrapper, so the process offers neither call.
    loop::CEffectWrapperBinding binding;
    EXPECT_FALSE(binding.isBound());
    binding.enter();
    binding.exit();
}

TEST(EffectWrapperBinding, WithTheWrapperEachCallReachesItOnce)
{
    void* wrapper = dlopen(FAKE_EFFECT_WRAPPER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(wrapper, nullptr) << dlerror();
    auto enterCount = reinterpret_cast<int (*)()>(dlsym(wrapper, "fakeEffectWrapperEnterCount"));
    auto exitCount = reinterpret_cast<int (*)()>(dlsym(wrapper, "fakeEffectWrapperExitCount"));
    ASSERT_TRUE(enterCount && exitCount);

    {
        loop::CEffectWrapperBinding binding(wrapper);
        ASSERT_TRUE(binding.isBound());
        binding.enter();
        EXPECT_EQ(enterCount(), 1);
        EXPECT_EQ(exitCount(), 0);
        binding.exit();
        EXPECT_EQ(exitCount(), 1);
    }
    // Loaded privately, the wrapper stays out of the process-wide lookup.
    EXPECT_FALSE(loop::CEffectWrapperBinding().isBound());
    dlclose(wrapper);
}

} // namespace
