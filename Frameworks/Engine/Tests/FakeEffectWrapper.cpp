// Counts the registration calls the engine makes into the effect wrapper.
extern "C" {

static int s_enterCount = 0;
static int s_exitCount = 0;

__attribute__((visibility("default"))) void VORNEnter() { ++s_enterCount; }
__attribute__((visibility("default"))) void VORNExit() { ++s_exitCount; }
__attribute__((visibility("default"))) int fakeEffectWrapperEnterCount() { return s_enterCount; }
__attribute__((visibility("default"))) int fakeEffectWrapperExitCount() { return s_exitCount; }
}
