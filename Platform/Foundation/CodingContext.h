#pragma once
// What a family of classes needs while one archive is written or read (the
// document being saved, where its media lie). The caller of the archive owns it
// and hands it to the coder; it lives exactly as long as that one archive.
namespace foundation {

class CodingContext {
public:
    virtual ~CodingContext() = default;
};

} // namespace foundation
