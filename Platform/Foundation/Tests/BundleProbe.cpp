// A loadable module for the bundle tests: counts how often its initialisers run.
namespace {

int g_initialisations = 0;

struct Initialiser {
    Initialiser() { ++g_initialisations; }
} g_initialiser;

} // namespace

extern "C" __attribute__((visibility("default"))) int bundleProbeInitialisations() { return g_initialisations; }
