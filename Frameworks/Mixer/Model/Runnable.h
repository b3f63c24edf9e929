#pragma once
// Runnable: the work a Thread runs.

class Runnable {
public:
    virtual ~Runnable() = default;
    virtual void Run() = 0;
};
