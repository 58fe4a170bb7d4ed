/*
 * Parses a PLY header line by line into elements whose properties carry their types and byte
 * offsets, decodes single binary values with optional byte swapping, and walks binary rows whose
 * lists make them differ in length. ReadHeader runs first and yields dataStart, where a RowScanner
 * then begins. SkipElement passes over the elements before the wanted one, StartDigest begins
 * hashing, Next hands out rows and Digest closes the hash over them. The scanner's buffer is a
 * window of the file starting at base_: begin_ marks the next row, end_ the filled part and
 * digested_ how far the hash has reached.
 */
#include "view/cloudio/PlyFormat.h"

#include "view/cloudio/FileUtil.h"
#include "view/cloudio/LineSource.h"

#include <algorithm>
#include <new>
#include <sstream>
#include <xxhash.h>

namespace cloudio::ply {

namespace {

// Accepts both the short and the sized spelling of each type; on an unknown name t is left as it
// was and the result is false.
bool TypeFromName(const std::string& n, Type& t)
{
    static const std::pair<const char*, Type> names[] = {
        {"char", Type::Int8},     {"int8", Type::Int8},       {"uchar", Type::UInt8},   {"uint8", Type::UInt8},
        {"short", Type::Int16},   {"int16", Type::Int16},     {"ushort", Type::UInt16}, {"uint16", Type::UInt16},
        {"int", Type::Int32},     {"int32", Type::Int32},     {"uint", Type::UInt32},   {"uint32", Type::UInt32},
        {"float", Type::Float32}, {"float32", Type::Float32}, {"double", Type::Float64}, {"float64", Type::Float64}};
    for (const auto& [name, type] : names)
        if (n == name) {
            t = type;
            return true;
        }
    return false;
}

}  // namespace

std::size_t SizeOf(Type t)
{
    switch (t) {
    case Type::Int8: case Type::UInt8: return 1;
    case Type::Int16: case Type::UInt16: return 2;
    case Type::Int32: case Type::UInt32: case Type::Float32: return 4;
    case Type::Float64: return 8;
    }
    return 0;
}

bool Element::HasList() const
{
    return std::any_of(props.begin(), props.end(), [](const Property& p) { return p.list; });
}

// The reader checks a declared count against the file size with this. Example: float x, y, z and a
// list of uchar count and int items give 4+4+4+1 = 13 bytes.
std::size_t Element::MinRowBytes() const
{
    std::size_t n = 0;
    for (const Property& p : props)
        n += SizeOf(p.list ? p.countType : p.type);
    return n;
}

int Header::Find(const std::string& name) const
{
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// The first line must be exactly "ply". Each property belongs to the last element declared so far.
// A property line before any element, an unknown keyword or an unknown type fails, while blank,
// comment and obj_info lines pass. Success comes only at end_header with a format line seen;
// running out of lines fails.
bool ReadHeader(LineSource& src, Header& h)
{
    std::string_view line;
    if (!src.NextLine(line) || line != "ply")
        return false;
    bool haveFormat = false;
    std::size_t rowBytes = 0;  // of the last element so far
    while (src.NextLine(line)) {
        // Re-reading each line as a stream of words lets any amount of space separate them.
        std::istringstream in{std::string(line)};
        std::string word;
        in >> word;
        if (word == "format") {
            std::string f;
            in >> f;
            if (f == "ascii") h.format = Format::Ascii;
            else if (f == "binary_little_endian") h.format = Format::BinaryLE;
            else if (f == "binary_big_endian") h.format = Format::BinaryBE;
            else return false;
            haveFormat = true;
        } else if (word == "element") {
            Element e;
            // A missing name or a count that is not a number fails the header.
            if (!(in >> e.name >> e.count))
                return false;
            h.elements.push_back(e);
            rowBytes = 0;
        } else if (word == "property") {
            if (h.elements.empty())
                return false;
            Property p;
            std::string type;
            in >> type;
            if (type == "list") {
                std::string countType, itemType;
                // Float count types are refused because a count gives a number of items.
                if (!(in >> countType >> itemType) || !TypeFromName(countType, p.countType) ||
                    !TypeFromName(itemType, p.type) || p.countType == Type::Float32 || p.countType == Type::Float64)
                    return false;
                p.list = true;
            } else if (!TypeFromName(type, p.type)) {
                return false;
            }
            if (!(in >> p.name))
                return false;
            // Summed as the properties come: a header of many properties is read in linear time.
            p.offset = rowBytes;
            rowBytes += SizeOf(p.list ? p.countType : p.type);
            h.elements.back().props.push_back(p);
        } else if (word == "end_header") {
            // The LineSource now stands just past the end_header line, at the first byte of the
            // data.
            h.dataStart = src.Position();
            return haveFormat;
        } else if (word != "comment" && word != "obj_info" && !word.empty()) {
            return false;
        }
    }
    return false;
}

// The caller must have SizeOf(t) bytes at p. Every type, 32-bit integers included, converts to
// double exactly.
double Scalar(const char* p, Type t, bool swap)
{
    switch (t) {
    case Type::Int8: return static_cast<std::int8_t>(*p);
    case Type::UInt8: return static_cast<std::uint8_t>(*p);
    case Type::Int16: return Load<std::int16_t>(p, swap);
    case Type::UInt16: return Load<std::uint16_t>(p, swap);
    case Type::Int32: return Load<std::int32_t>(p, swap);
    case Type::UInt32: return Load<std::uint32_t>(p, swap);
    case Type::Float32: return Load<float>(p, swap);
    case Type::Float64: return Load<double>(p, swap);
    }
    return 0.0;
}

RowScanner::RowScanner(int fd, std::uint64_t start, std::uint64_t fileSize, bool swap)
    : fd_(fd), fileSize_(fileSize), swap_(swap), base_(start)
{
}

// A null state is turned into std::bad_alloc so that callers' allocation handlers cover it.
RowsDigest::RowsDigest() : state_(XXH3_createState())
{
    if (!state_)
        throw std::bad_alloc();
    XXH3_64bits_reset(state_);
}

RowsDigest::~RowsDigest() { XXH3_freeState(state_); }

void RowsDigest::Add(std::string_view bytes) { XXH3_64bits_update(state_, bytes.data(), bytes.size()); }

std::uint64_t RowsDigest::Value() const { return XXH3_64bits_digest(state_); }

// Setting digested_ to begin_ leaves out the rows handed out before this call. A second call
// starts a fresh hash.
void RowScanner::StartDigest()
{
    digest_ = std::make_unique<RowsDigest>();
    digested_ = begin_;
}

// digested_ moves to end even without a digest, so that it stays in step with the buffer when
// hashing starts later.
void RowScanner::DigestUpTo(std::size_t end)
{
    if (digest_ && end > digested_)
        digest_->Add(std::string_view(buf_.data() + digested_, end - digested_));
    digested_ = end;
}

// The rows handed out since the last hash are added first. Without StartDigest the result is 0.
std::uint64_t RowScanner::Digest()
{
    DigestUpTo(begin_);
    return digest_ ? digest_->Value() : 0;
}

// Makes n bytes from begin_ available. The file bound is checked before any allocation: in a
// 100-byte file, at 90, a request for 20 fails.
bool RowScanner::Ensure(std::size_t n)
{
    if (end_ - begin_ >= n)
        return true;
    const std::uint64_t at = base_ + begin_;
    if (at > fileSize_ || n > fileSize_ - at)
        return false;  // the file cannot hold it: never read or allocate for it
    // Before the shift, the rows handed out are hashed, because their bytes are about to be
    // overwritten. base_ moves by begin_ so that buf_[0] again matches its file position.
    if (begin_ > 0) {
        DigestUpTo(begin_);  // the rows handed out leave the buffer
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        base_ += begin_;
        end_ -= begin_;
        begin_ = 0;
        digested_ = 0;
    }
    constexpr std::size_t kBlock = 4u << 20;
    const std::uint64_t left = fileSize_ - base_;
    // The block is 4 MiB or n, whichever is larger, but never beyond the file's end. For example,
    // 1 MiB left gives 1 MiB. This still covers n, since the check above proved n ≤ left.
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::max(n, kBlock)));
    if (buf_.size() < size)
        buf_.resize(size);
    if (!ReadAt(fd_, buf_.data() + end_, size - end_, base_ + end_))
        return false;
    end_ = size;
    return true;
}

// The row length is built up property by property. A scalar adds its width, while a list's count
// must be read first to learn its items' bytes. Example: 12 bytes of floats, then a uchar count of
// 3 with int items, give offset 12 and length 12+1+12 = 25. The row view and offsets point into
// buffers that the next call may move.
bool RowScanner::Next(const Element& e, std::string_view& row, const std::size_t*& offsets)
{
    offsets_.resize(e.props.size());
    std::size_t len = 0;
    for (std::size_t i = 0; i < e.props.size(); ++i) {
        const Property& p = e.props[i];
        offsets_[i] = len;
        if (!p.list) {
            len += SizeOf(p.type);
            continue;
        }
        const std::size_t countBytes = SizeOf(p.countType);
        if (!Ensure(len + countBytes))
            return false;
        const double items = Scalar(buf_.data() + begin_ + len, p.countType, swap_);
        if (!(items >= 0))
            return false;
        // At most 2^32 items of at most 8 bytes: no overflow; Ensure bounds it by the file.
        len += countBytes + static_cast<std::size_t>(items) * SizeOf(p.type);
    }
    if (!Ensure(len))
        return false;
    row = std::string_view(buf_.data() + begin_, len);
    offsets = offsets_.data();
    // Advancing begin_ hands out the row. It is hashed when it leaves the buffer or at Digest.
    begin_ += len;
    return true;
}

bool RowScanner::SkipElement(const Element& e)
{
    if (!e.HasList()) {
        // Rows of one length (perhaps none) are passed over without reading them.
        const std::uint64_t at = base_ + begin_;
        std::uint64_t bytes;
        if (__builtin_mul_overflow(e.count, static_cast<std::uint64_t>(e.MinRowBytes()), &bytes) ||
            bytes > fileSize_ - at)
            return false;
        // Jumping base_ past the element and emptying the buffer makes the next Ensure read from
        // there, with nothing pending for the hash.
        base_ = at + bytes;
        begin_ = end_ = digested_ = 0;
        return true;
    }
    std::string_view row;
    const std::size_t* offsets;
    // A row length depends on its list counts, so these rows can only be passed by reading them
    // one after the other.
    for (std::uint64_t i = 0; i < e.count; ++i)
        if (!Next(e, row, offsets))
            return false;
    return true;
}

}  // namespace cloudio::ply
