#pragma once
// The node type of a path (FileNode::NodeType): alias, folder, AIFF or WAVE file (judged by
// their first bytes), movie (by its name's extension) or another file.
#include <cstdint>
#include <string>

class NodeTypesHelper {
public:
    // -1 when nothing is at the path.
    static std::int32_t getNodeType(const std::string& path);
    // The types of the audio files that can be previewed, opened and placed.
    static bool isAudioNodeType(std::int32_t type);
    static bool isMovieExtension(const std::string& path);
};
