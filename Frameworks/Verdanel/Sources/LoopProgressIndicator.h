#pragma once
// A themed progress indicator whose animation can be held: while its heart beat is off, an
// indeterminate bar stands still.
#include "Dravune/NSDrvProgressIndicator.h"

class LoopProgressIndicator : public NSDrvProgressIndicator {
public:
    explicit LoopProgressIndicator(QWidget* parent = nullptr);

    bool isHeartBeatEnabled() const { return m_heartBeatEnabled; }
    void setHeartBeatEnabled(bool flag) { m_heartBeatEnabled = flag; }
    void heartBeat() override;

private:
    bool m_heartBeatEnabled = true;
};
