#pragma once
// The rules of the free-space bar: the capacity and free bytes of the volume holding a path, the
// texts made from them by formats with numbered arguments, and a refresh timer. The view only
// paints the share and shows the texts. Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "Foundation/Ref.h"

namespace ui {
class Timer;
}

class AvailableSpaceModel {
public:
    struct VolumeNumbers {
        bool readable = false;
        std::uint64_t capacity = 0;
        std::uint64_t available = 0;
    };
    // Reads a volume; the default asks the file system (statvfs).
    using VolumeReader = std::function<VolumeNumbers(const std::string& path)>;

    explicit AvailableSpaceModel(VolumeReader reader = {});
    ~AvailableSpaceModel();
    AvailableSpaceModel(const AvailableSpaceModel&) = delete;
    AvailableSpaceModel& operator=(const AvailableSpaceModel&) = delete;

    // Re-reads the volume, updates at once and, for a readable volume, starts the timer.
    void setVolumePath(const std::string& path);
    const std::string& volumePath() const { return m_volumePath; }
    const std::string& volumeDisplayName() const { return m_volumeDisplayName; }
    // Unit key ("b", "kb", "mb", "gb", "tb") to unit text.
    void setByteSuffixDictionary(std::map<std::string, std::string> suffixes);
    void setToolTipStringFormat(std::string format);
    void setDisplayFormat(std::string format);
    // Arguments: 1 volume name, 2 available text, 3 available bytes, 4 capacity text,
    // 5 capacity bytes, 6 percentage text, 7 percentage; as %N$@, %N$qu, %N$f, or in turn
    // without numbers. "---" while the capacity is unknown; cut before any "~~".
    std::string stringWithFormat(const std::string& format) const;
    std::uint64_t capacity() const { return m_capacity; }
    std::uint64_t available() const { return m_available; }
    // Available share of the volume, 0 when the capacity is unknown.
    double availableRatio() const;
    // A running timer is replaced by one with the new interval; none is started here.
    void setUpdateInterval(double seconds);
    double updateInterval() const { return m_updateInterval; }
    bool hasTimer() const { return bool(m_timer); }
    void updateNow();

    const std::string& toolTip() const { return m_toolTip; }
    const std::string& displayText() const { return m_displayText; }
    // Called after the texts changed: the view repaints and shows them.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    // "1.5KB" for 1536 bytes with the default units.
    std::string formattedBytes(std::uint64_t bytes) const;
    static VolumeNumbers readVolume(const std::string& path);

private:
    void update();
    void installTimer();
    void removeTimer();

    VolumeReader m_reader;
    std::string m_volumePath;
    std::string m_volumeDisplayName;
    std::string m_toolTipFormat;
    std::map<std::string, std::string> m_suffixes;
    std::uint64_t m_capacity = 0;
    std::uint64_t m_available = 0;
    std::string m_displayFormat;
    std::string m_toolTip;
    std::string m_displayText;
    foundation::Ref<ui::Timer> m_timer;
    double m_updateInterval = 10.0;
    std::function<void()> m_changed;
};
