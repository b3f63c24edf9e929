#pragma once
// The file information panel: everything the loop library knows about one audio file (format,
// tempo and length, key and key type, time signature, loop or not, genre and instrument, author
// and copyright, location, a waveform and the hint of which tags the file carries itself), shown
// in a modal panel that the host opens with showInfoForAudioSource. One controller per process;
// its panel is made the first time it is asked for. The texts follow rules of their own
// (informationForAudioSource), which the browser's information pane shares. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioSource;

// The texts of one audio file, as the panel and the browser's pane show them.
struct LoopFileInformation {
    std::string sampleRate;
    std::string tempo;
    std::string lengthHeader;
    std::string length;
    std::string key;
    std::string location;
    std::string bitDepth;
    std::string size;
    std::string channels;
    std::string genre;
    // 4 for beats, 2 for transients, 1 for search tags the file carries itself; 0 shows no image.
    std::int32_t hintIndex = 0;
    std::string hintTooltip;
    std::string instrument;
    std::string loop;
    std::string timeSignature;
    std::string keyType;
    std::string author;
    std::string copyright;
};

// What the panel shows, as the controller drives it: the panel's window, or a record in tests.
class FileInfoView {
public:
    virtual ~FileInfoView() = default;

    // Fills every field; the waveform is drawn from the source's peaks at the preview's size.
    virtual void showInformation(const LoopFileInformation& information, AudioSource& source) = 0;
    // Centres the panel on the screen and runs it modally; returns once the panel is closed.
    virtual void runModal() = 0;
    // Ends the modal run and hides the panel.
    virtual void endModal() = 0;
};

class FileInfoController {
public:
    // The one controller; the first call makes it and its panel.
    static FileInfoController& sharedController();

    // Fills the panel from the source and runs it; returns when the user closes it. Nothing
    // without a source or without a panel.
    void showInfoForAudioSource(AudioSource* source);
    // The close button and the panel's cancel (Escape).
    void close();
    FileInfoView* view() const { return m_view.get(); }

    // The hint tooltips by hint index 0 to 7, localized; the images are FileHintImages'.
    static std::vector<std::string> hintTooltips();
    // "none" for 0, otherwise the name of the note's pitch class ("C", "C#", ...).
    static std::string keyOfMidiRootNote(std::uint32_t note);

    // The texts of a source whose file is at the path (the location shown).
    static LoopFileInformation informationForAudioSource(AudioSource& source, const std::string& path);
    static std::string sampleRateText(double rate);
    // "Any Key", "Minor", "Major", "Neither Key", "Both Keys" (localized); a value outside 0 to 4
    // is damage in the file's tags and shows as unknown.
    static std::string keyTypeText(std::int32_t keyType);
    // Which of beats (4), transients (2) and search tags (1) the source's file carries itself; a
    // one-shot counts as carrying neither beats nor transients; 0 for a source without a file.
    static std::int32_t hintIndexOfSource(AudioSource& source);
    // The root note the file's tags give, 0 when they name no key.
    static std::int32_t taggedRootNote(AudioSource& source);

private:
    FileInfoController();

    std::unique_ptr<FileInfoView> m_view;
};

// The panel's window (FileInfoWindow), defined with the widgets; null without a desktop application.
std::unique_ptr<FileInfoView> makeFileInfoWindow(FileInfoController& controller);
