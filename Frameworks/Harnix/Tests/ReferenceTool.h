#pragma once
// Runs the numpy/scipy reference script beside these tests and reads its
// numbers; empty when the system's Python or its packages are missing.
#include "TestSupport/PythonReference.h"

inline std::vector<double> RunReference(const std::string& arguments)
{
    return testsupport::RunPythonReference(HARNIX_TEST_DIR "/reference_responses.py", arguments);
}
