// The PLY layout shared by the cloud reader and the writer that copies a source file's rows:
// the header, the value types, and a sequential walk over binary rows whose lists make them
// differ in length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct XXH3_state_s;

namespace cloudio {

class LineSource;

namespace ply {

enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

std::size_t SizeOf(Type t);

struct Property {
    std::string name;
    Type type = Type::Float32;   // the item type of a list
    bool list = false;
    Type countType = Type::UInt8;
    std::size_t offset = 0;      // within a binary row; meaningful up to the first list
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> props;
    bool HasList() const;
    // Bytes of a binary row with every list empty: the whole row when there is no list.
    std::size_t MinRowBytes() const;
};

enum class Format { Ascii, BinaryLE, BinaryBE };

struct Header {
    Format format = Format::Ascii;
    std::vector<Element> elements;
    std::uint64_t dataStart = 0;  // file position of the first row
    // The index of the element of that name, -1 when there is none.
    int Find(const std::string& name) const;
};

// Reads the header up to and including "end_header"; false for anything that is not a PLY
// header of known types.
bool ReadHeader(LineSource& src, Header& h);

template <class T>
T Load(const char* p, bool swap)
{
    T v;
    if (!swap) {
        std::memcpy(&v, p, sizeof v);
    } else {
        char tmp[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i)
            tmp[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, tmp, sizeof v);
    }
    return v;
}

double Scalar(const char* p, Type t, bool swap);

// A running digest of bytes: what a file's vertex rows were when they were read.
class RowsDigest {
public:
    RowsDigest();
    ~RowsDigest();
    RowsDigest(const RowsDigest&) = delete;
    RowsDigest& operator=(const RowsDigest&) = delete;
    void Add(std::string_view bytes);
    std::uint64_t Value() const;

private:
    XXH3_state_s* state_;
};

// Reads binary rows one after the other in large blocks. A row, or a list count, that reaches
// beyond the end of the file fails without reading or allocating for it.
class RowScanner {
public:
    RowScanner(int fd, std::uint64_t start, std::uint64_t fileSize, bool swap);

    // The next row of e and where each of its properties starts within it (props.size()
    // entries); valid until the next call. False at a read error or a row the file cannot hold.
    bool Next(const Element& e, std::string_view& row, const std::size_t*& offsets);
    // Passes over every row of e.
    bool SkipElement(const Element& e);
    // File position of the next row.
    std::uint64_t Position() const { return base_ + begin_; }
    // From here on the bytes of the rows handed out are digested (rows passed over by
    // SkipElement before it do not count).
    void StartDigest();
    // The digest of the rows handed out since StartDigest.
    std::uint64_t Digest();

private:
    bool Ensure(std::size_t n);
    void DigestUpTo(std::size_t end);

    int fd_;
    std::uint64_t fileSize_;
    bool swap_;
    std::vector<char> buf_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t base_;  // file position of buf_[0]
    std::vector<std::size_t> offsets_;
    std::unique_ptr<RowsDigest> digest_;
    std::size_t digested_ = 0;  // buf_ up to here is in the digest
};

}  // namespace ply
}  // namespace cloudio
