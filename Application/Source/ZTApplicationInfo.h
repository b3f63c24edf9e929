#pragma once
// What the application says about itself: its name, its information string and the type of
// its one document.
struct ZTApplicationInfo {
    static constexpr const char* kBundleName = "Tessaryn Loop Utility";
    static constexpr const char* kBundleIdentifier = "com.orvane.TessarynLoopUtility";
    static constexpr const char* kGetInfoString = "Tessaryn Loop Utility (0.1)";
    static constexpr const char* kDocumentType = "AIFF";
};
