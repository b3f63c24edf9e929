#pragma once
// Whether the application is ending: what would let go of shared media one source at a time
// leaves that to the ending, which takes all of it down at once. Kept apart from the main
// controller so that the documents' parts can ask without knowing it. Main thread only.
class ZTTermination {
public:
    static bool isTerminating();
    // The main controller's: set as the application starts to end, cleared as a new one starts and
    // as the controller goes.
    static void setTerminating(bool terminating);
};
