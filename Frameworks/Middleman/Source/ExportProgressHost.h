#pragma once
// What a song's host document gets while an export runs: the progress
// record, sent directly on the exporting thread. A host that shows a cancel
// button calls ExportManager::cancelExport from its handler.
#include <optional>

class ExportManager;

struct ExportProgress {
    double percent = 0.0; // 0 to 1
    double elapsedTime = 0.0; // seconds since the render began
    double estimatedTotal = 0.0; // seconds; 0 until known
    bool cancel = false; // the user asked to cancel
    // Sent alone, once before the render of a movie export.
    std::optional<bool> indeterminate;
};

class ExportProgressHost {
public:
    virtual ~ExportProgressHost() = default;
    virtual void updateProgress(ExportManager& exporter, const ExportProgress& progress) = 0;
};
