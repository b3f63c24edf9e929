#pragma once
// The host program's names.
class HostApplicationInfo {
public:
    static constexpr const char* kProgramName = "Tessaryn Host";
    static constexpr const char* kBundleIdentifier = "com.orvane.TessarynHost";
};
