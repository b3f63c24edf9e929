/*
 * Defines the single process-wide restart flag, initially 0, meaning no restart.
 */
#include "Plinthe/IO/DoRestart.h"

std::atomic<std::int32_t> doRestart { 0 };
