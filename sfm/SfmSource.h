// The text a scene was read from, kept for the write-back: a copy of a given text, or the open
// file, read again where the write-back copies it.
#pragma once

#include "sfm/SfmData.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace sfm {

class SfmData::Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // n bytes from offset; false when they cannot be read.
    virtual bool Read(std::uint64_t offset, char* out, std::size_t n) const = 0;
    // False with a message when the text is no longer what was read.
    virtual bool Unchanged(std::string* error) const = 0;
};

class TextSource : public SfmData::Source {
public:
    explicit TextSource(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }
    std::uint64_t Size() const override { return text_.size(); }
    bool Read(std::uint64_t offset, char* out, std::size_t n) const override;
    bool Unchanged(std::string*) const override { return true; }

private:
    std::string text_;
};

// The file stays open, so that what is copied is what was read, or its change is seen.
class FileSource : public SfmData::Source {
public:
    ~FileSource() override;
    // name: what the messages call the file.
    bool Open(const std::string& path, const std::string& name, std::string* error);
    std::FILE* File() const { return file_; }
    std::uint64_t Size() const override { return static_cast<std::uint64_t>(stat_.st_size); }
    bool Read(std::uint64_t offset, char* out, std::size_t n) const override;
    bool Unchanged(std::string* error) const override;

private:
    std::string name_;
    std::FILE* file_ = nullptr;
    struct stat stat_ = {};
};

// Why the file at path is no file to read or replace ("… はフォルダーです。ファイルではありません"),
// from what stat said of it; empty for a regular file.
std::string NotAFile(const std::string& path, const struct stat& st);

// Why path cannot be opened, from errno after the attempt ("… がありません", ...).
std::string CannotOpen(const std::string& path, int error);

}  // namespace sfm
