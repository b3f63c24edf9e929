/*
 * Tests Bundle against real folders and a real loadable module. makeBundle() lays out a bundle in
 * a temporary folder, the test opens it by path, and probeInitialisations() asks the dynamic
 * loader, independently of Bundle, how often the module's initialiser ran. Other tests cover
 * failed loads, resource lookup that must stay inside the resources folder, damaged or flat
 * bundles, and the bundles of the running program and of the library. BUNDLE_PROBE_PATH and
 * FOUNDATION_LIBRARY_PATH have to be defined by the build.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Foundation/Bundle.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::Bundle;
using foundation::PropertyList;
using foundation::PropertyListSerialization;
using foundation::Ref;
namespace fs = std::filesystem;

namespace {

// Builds Name.<extension>/Contents with an Info.plist and, when asked, the probe module as its executable.
fs::path makeBundle(const fs::path& folder, const std::string& name, const std::string& identifier,
    const std::string& executableName = {}, bool withExecutable = true)
{
    fs::path root = folder / name;
    fs::create_directories(root / "Contents" / "Resources");
    PropertyList info;
    info.set("CFBundleIdentifier", identifier);
    // Without this key the bundle has to derive the executable's name from its folder, which is
    // the case most tests here use.
    if (!executableName.empty())
        info.set("CFBundleExecutable", executableName);
    PropertyListSerialization::writeFile(
        info, root / "Contents" / "Info.plist", PropertyListSerialization::Format::XML);
    if (withExecutable) {
        // The module's name follows the same rule as the lookup: "Probe.bundle" with no executable
        // name gives "Probe.so", while the name "custom" gives "custom.so".
        std::string file = (executableName.empty() ? fs::path(name).stem().string() : executableName) + ".so";
        fs::create_directories(root / "Contents" / "Linux");
        fs::copy_file(BUNDLE_PROBE_PATH, root / "Contents" / "Linux" / file);
    }
    return root;
}

// Returns the initialiser count of a module that is already loaded, 0 when it is not loaded, and
// -1 when it is loaded but lacks the probe function.
int probeInitialisations(const fs::path& executable)
{
    // RTLD_NOLOAD keeps the check from loading the module itself, which would spoil the count. A
    // handle found this way still adds a reference, so it is closed again below.
    void* handle = ::dlopen(executable.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return 0;
    auto count = reinterpret_cast<int (*)()>(::dlsym(handle, "bundleProbeInitialisations"));
    int result = count ? count() : -1;
    ::dlclose(handle);
    return result;
}

// Gives the main bundle test an address that lies in the program itself and not in a library.
void functionInThisProgram() { }

} // namespace

TEST(Bundle, LoadsItsExecutableOnce)
{
    testsupport::TemporaryDirectory folder;
    fs::path root = makeBundle(folder.path(), "Probe.bundle", "org.tessaryn.test.probe");

    Ref<Bundle> bundle = Bundle::bundleWithPath(root);
    ASSERT_TRUE(bundle);
    // The same folder spelled with an extra "." and a trailing slash must give the identical
    // object, not an equal second one.
    EXPECT_EQ(Bundle::bundleWithPath(folder.path() / "." / "Probe.bundle/"), bundle) << "one bundle per folder";
    EXPECT_EQ(bundle->bundleIdentifier(), "org.tessaryn.test.probe");
    // The path is compared in canonical form because the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(bundle->executablePath(), fs::canonical(root) / "Contents" / "Linux" / "Probe.so");
    EXPECT_FALSE(bundle->isLoaded());

    ASSERT_TRUE(bundle->load()) << bundle->loadError();
    EXPECT_TRUE(bundle->isLoaded());
    EXPECT_TRUE(bundle->load());
    EXPECT_TRUE(Bundle::bundleWithPath(root)->load());
    // After three calls of load(), one of them through a second lookup, the module's initialiser
    // has run once.
    EXPECT_EQ(probeInitialisations(bundle->executablePath()), 1);
    EXPECT_EQ(Bundle::bundleWithIdentifier("org.tessaryn.test.probe"), bundle);

    // The loaded module's own bundle, found from an address inside it, is the same bundle.
    void* handle = ::dlopen(bundle->executablePath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // Not null because the bundle has the module loaded; RTLD_NOLOAD would give null otherwise.
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Bundle::bundleForAddress(::dlsym(handle, "bundleProbeInitialisations")), bundle);
    ::dlclose(handle);
}

TEST(Bundle, SeesAnExecutableLoadedByOtherMeans)
{
    testsupport::TemporaryDirectory folder;
    fs::path root = makeBundle(folder.path(), "Other.component", "org.tessaryn.test.other", "custom");
    fs::path executable = root / "Contents" / "Linux" / "custom.so";
    // Loads the module behind Bundle's back, before any Bundle for this folder exists.
    void* handle = ::dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();

    Ref<Bundle> bundle = Bundle::bundleWithPath(root);
    ASSERT_TRUE(bundle);
    // True without a call of load(): the state comes from what the process has loaded, not from a
    // flag that load() sets.
    EXPECT_TRUE(bundle->isLoaded());
    EXPECT_TRUE(bundle->load());
    // The load() above found the module in place, so the initialiser did not run a second time.
    EXPECT_EQ(probeInitialisations(executable), 1);
    ::dlclose(handle);
}

TEST(Bundle, ReportsAnExecutableThatCannotLoad)
{
    testsupport::TemporaryDirectory folder;
    fs::path missing = makeBundle(folder.path(), "Empty.bundle", "org.tessaryn.test.empty", {}, false);
    fs::path broken = makeBundle(folder.path(), "Broken.bundle", "org.tessaryn.test.broken", {}, false);
    // The two failures differ: "Empty" has no executable file at all, while "Broken" has one at
    // the expected path that the loader rejects.
    testsupport::writeTextFile(broken / "Contents" / "Linux" / "Broken.so", "not a shared object");

    for (const fs::path& root : { missing, broken }) {
        Ref<Bundle> bundle = Bundle::bundleWithPath(root);
        ASSERT_TRUE(bundle);
        EXPECT_FALSE(bundle->load()) << root;
        EXPECT_FALSE(bundle->isLoaded()) << root;
        // Each failure has to leave a text for the caller, whatever its cause.
        EXPECT_FALSE(bundle->loadError().empty()) << root;
    }
}

TEST(Bundle, FindsResourcesOnlyInsideItsResourcesFolder)
{
    testsupport::TemporaryDirectory folder;
    fs::path root = makeBundle(folder.path(), "Resources.bundle", "org.tessaryn.test.resources", {}, false);
    fs::path resources = root / "Contents" / "Resources";
    testsupport::writeTextFile(resources / "Keyword Dictionary.plist", "<plist/>");
    testsupport::writeTextFile(resources / "Help folder" / "b.pdf", "b");
    testsupport::writeTextFile(resources / "Help folder" / "a.pdf", "a");
    testsupport::writeTextFile(resources / "Help folder" / "notes.txt", "n");
    // A real file just outside the resources folder, so that the refusals below cannot pass merely
    // because the file is missing.
    testsupport::writeTextFile(root / "Contents" / "secret.txt", "outside");

    Ref<Bundle> bundle = Bundle::bundleWithPath(root);
    ASSERT_TRUE(bundle);
    fs::path canonicalResources = fs::canonical(resources);
    EXPECT_EQ(bundle->resourcesPath(), canonicalResources);
    EXPECT_EQ(bundle->pathForResource("Keyword Dictionary", "plist"), canonicalResources / "Keyword Dictionary.plist");
    // The extension may be part of the name, or be given apart with or without its dot, as the
    // next line shows.
    EXPECT_EQ(bundle->pathForResource("Keyword Dictionary.plist"), canonicalResources / "Keyword Dictionary.plist");
    EXPECT_EQ(bundle->pathForResource("a", ".pdf", "Help folder"), canonicalResources / "Help folder" / "a.pdf");
    EXPECT_FALSE(bundle->pathForResource("missing", "plist"));
    // Three ways out of the folder are tried: ".." in the name, ".." as the subfolder, and an
    // absolute path, which would replace the base when joined with std::filesystem's "/" operator.
    EXPECT_FALSE(bundle->pathForResource("../secret", "txt"));
    EXPECT_FALSE(bundle->pathForResource("secret.txt", {}, ".."));
    EXPECT_FALSE(bundle->pathForResource((root / "Contents" / "secret.txt").string()));
    // The list comes sorted by name although b.pdf was written first, and notes.txt is left out by
    // its extension.
    EXPECT_EQ(bundle->pathsForResourcesOfType("pdf", "Help folder"),
        (std::vector<fs::path> {
            canonicalResources / "Help folder" / "a.pdf", canonicalResources / "Help folder" / "b.pdf" }));
}

TEST(Bundle, RefusesRelativeAndMissingFoldersAndSurvivesABrokenInfoList)
{
    // A relative path is refused outright, since its meaning would change with the current
    // directory.
    EXPECT_FALSE(Bundle::bundleWithPath("Probe.bundle"));
    EXPECT_FALSE(Bundle::bundleWithPath("/nonexistent/Probe.bundle"));

    testsupport::TemporaryDirectory folder;
    // The list breaks off inside its dictionary and so cannot be parsed.
    testsupport::writeTextFile(folder / "Damaged.bundle" / "Contents" / "Info.plist", "<plist><dict><key>x</key>");
    Ref<Bundle> damaged = Bundle::bundleWithPath(folder / "Damaged.bundle");
    // The bundle is still usable; a damaged list reads as an empty dictionary and an empty
    // identifier.
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->bundleIdentifier(), "");
    EXPECT_EQ(damaged->infoDictionary().count(), 0u);

    // A folder without Contents is a flat bundle.
    testsupport::writeTextFile(folder / "Flat" / "Resources" / "r.txt", "r");
    Ref<Bundle> flat = Bundle::bundleWithPath(folder / "Flat");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->pathForResource("r", "txt"), fs::canonical(folder / "Flat" / "Resources" / "r.txt"));
}

TEST(Bundle, MainBundleComesFromTheProgramFileNotTheCurrentDirectory)
{
    testsupport::TemporaryDirectory elsewhere;
    fs::path previous = fs::current_path();
    // Were the path worked out from the current directory, it would now point into the temporary
    // folder and the checks below would fail.
    fs::current_path(elsewhere.path());
    Bundle* main = Bundle::mainBundle();
    // Restored before the first assertion: a failed ASSERT leaves the test at once, and later
    // tests would then run in a folder that has been removed.
    fs::current_path(previous);

    ASSERT_NE(main, nullptr);
    fs::path program = fs::canonical("/proc/self/exe");
    // The program stands directly in its folder, without Contents, so that folder itself is the
    // bundle.
    EXPECT_EQ(main->bundlePath(), program.parent_path());
    EXPECT_EQ(main->resourcesPath(), program.parent_path() / "Resources");
    EXPECT_EQ(main->executablePath(), program);
    EXPECT_TRUE(main->isLoaded());
    EXPECT_EQ(Bundle::bundleForAddress(reinterpret_cast<const void*>(&functionInThisProgram)).get(), main);

    // mainBundle() is used here just as an address inside the Foundation library; the bundle found
    // is the folder that holds the library file.
    Ref<Bundle> library = Bundle::bundleForAddress(reinterpret_cast<const void*>(&Bundle::mainBundle));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->bundlePath(), fs::canonical(FOUNDATION_LIBRARY_PATH).parent_path());
    EXPECT_TRUE(library->isLoaded());
}
