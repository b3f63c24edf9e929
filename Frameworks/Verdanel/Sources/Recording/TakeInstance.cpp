/*
 * Makes numbered takes, describes them as text, and settles two matters without needing a take:
 * whether the next loop pass has begun and which file name a user's name becomes.
 */
#include "Verdanel/Recording/TakeInstance.h"

#include <cmath>
#include <cstdio>

#include "Verdanel/Recording/RecordingTexts.h"

TakeInstance::TakeInstance(SecondRange range, std::uint8_t type, std::string name)
    : m_range(range)
    , m_type(type)
    , m_name(std::move(name))
{
}

foundation::Ref<TakeInstance> TakeInstance::initWithStart(double start, double end, std::uint8_t type, long number)
{
    return foundation::Ref<TakeInstance>(
        new TakeInstance({ start, end }, type, recordingtexts::filled("TakeFmt", std::to_string(number))));
}

std::string TakeInstance::description() const
{
    const char* kind = m_type == kLoop ? "Loop" : m_type == kOneShot ? "One-Shot" : "Extracted From Video";
    char numbers[128];
    std::snprintf(
        numbers, sizeof numbers, " Duration: %.2f (S:%.2f E:%.2f) Type: ", duration(), m_range.start, m_range.end);
    return "TakeInstance: " + m_name + numbers + kind;
}

bool TakeInstance::newPassBegins(std::size_t takes, double loopBeats, double playheadBeats)
{
    // The negated comparison also turns away a loop length that is not a number.
    if (!(loopBeats > 0.0) || !std::isfinite(playheadBeats))
        return false;
    // With 3 takes of 8 beats, the next pass begins at beat 24; at 23.9 it has not.
    return double(takes) * loopBeats <= playheadBeats;
}

std::string TakeInstance::fileNameForTake(const std::string& name)
{
    constexpr std::size_t kLongestName = 255 - 5;
    std::string file;
    for (const char c : name)
        file.push_back(c == '/' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F ? '-' : c);
    // Separators were replaced first, so "../a" has become "..-a" and now loses its dots to give
    // "-a".
    const auto first = file.find_first_not_of(". \t");
    file = first == std::string::npos ? std::string() : file.substr(first);
    while (!file.empty() && (file.back() == ' ' || file.back() == '.'))
        file.pop_back();
    if (file.size() > kLongestName) {
        // If a two-byte character fills bytes 249 and 250, the cut moves from 250 back to 249 and
        // drops it whole.
        std::size_t cut = kLongestName;
        // Not inside a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(file[cut]) & 0xC0) == 0x80)
            --cut;
        file.resize(cut);
    }
    // Tested after the trimming, so a name of dots and spaces also ends up here.
    if (file.empty())
        file = "Untitled";
    return file + ".aiff";
}
