#pragma once
// The node type of a path (FileNode::NodeType): alias, folder, AIFF or WAVE file (judged by
// their first bytes), movie (by its name's extension) or another file.
#include <cstddef>
#include <cstdint>
#include <string>

class NodeTypesHelper {
public:
    // -1 when nothing is at the path.
    static std::int32_t getNodeType(const std::string& path);
    // The same for an entry of an open folder (path: the entry's full path), with the kind the
    // listing gave (a DT_ value; DT_UNKNOWN looks). The entry is looked at relative to the folder,
    // which spares a walk down the whole path for each of its files.
    static std::int32_t getNodeTypeInFolder(int folder, const char* name, const std::string& path, unsigned char kind);
    // The types of the audio files that can be previewed, opened and placed.
    static bool isAudioNodeType(std::int32_t type);
    static bool isMovieExtension(const std::string& path);

private:
    static std::int32_t typeOfEntry(int folder, const char* name, const std::string& path);
    static std::int32_t typeOfRegularFile(int folder, const char* name, const std::string& path);
};
