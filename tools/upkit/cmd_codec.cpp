// upkit expand IN OUT / upkit compress IN OUT: the SZDD codec for package
// builders. Output goes to a neighbour file first and is renamed over OUT only
// when complete, so a failure never leaves a partial OUT behind.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "formats/szdd.h"
#include "formats/szdd_encoder.h"
#include "tools/upkit/commands.h"

namespace upkit {

namespace {

namespace szdd = formats::szdd;

// Input is read, and output written, in pieces of this size: expansion's
// memory stays the same whatever the file's size.
constexpr size_t kIoChunk = size_t{256} << 10;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Prints "upkit: CMD: SUBJECT: what" on stderr.
void Fail(const char* cmd, const std::string& subject, const std::string& what) {
  std::fprintf(stderr, "upkit: %s: %s: %s\n", cmd, subject.c_str(), what.c_str());
}

// Returns the file open for reading, or null with *reason set. Directories
// are refused up front: some C libraries open them and fail only on read.
File OpenInput(const std::string& path, std::string* reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *reason = "is a directory";
    return nullptr;
  }
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  return f;
}

// The file OUT is built in, next to OUT so that the final rename stays on
// one file system.
std::string PartialName(const std::string& out) { return out + ".upkit-partial"; }

// A file being written under PartialName(out); removed again unless Commit()
// succeeds.
class PendingOutput {
 public:
  explicit PendingOutput(std::string out) : out_(std::move(out)), temp_(PartialName(out_)) {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() {
    if (file_) file_.reset();
    if (!committed_ && opened_) std::remove(temp_.c_str());
  }

  // Returns true when the partial file was created; else *reason says why.
  bool Open(std::string* reason) {
    std::error_code ec;
    if (std::filesystem::is_directory(out_, ec)) {
      *reason = "is a directory";
      return false;
    }
    file_.reset(std::fopen(temp_.c_str(), "wb"));
    if (!file_) {
      *reason = "cannot create " + temp_ + ": " + std::strerror(errno);
      return false;
    }
    opened_ = true;
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    return true;
  }

  // Returns true when all of bytes were written; else *reason says why.
  bool Write(std::span<const uint8_t> bytes, std::string* reason) {
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
      *reason = std::string("write failed: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  // Returns true when the file was closed cleanly and now stands under OUT's
  // name; else *reason says why and nothing is left behind.
  bool Commit(std::string* reason) {
    if (std::fclose(file_.release()) != 0) {
      *reason = std::string("write failed: ") + std::strerror(errno);
      return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp_, out_, ec);
    if (ec) {
      *reason = "cannot rename " + temp_ + ": " + ec.message();
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::string out_;
  std::string temp_;
  File file_;
  bool opened_ = false;
  bool committed_ = false;
};

// Returns the message for an expansion the strict policy rejected.
std::string Explain(const szdd::DecodeResult& r) {
  char buf[160];
  switch (r.status) {
    case szdd::Status::kUnknownMode: {
      const unsigned m = r.header.mode;
      std::snprintf(buf, sizeof buf, "unknown SZDD compression mode 0x%02X", m);
      return buf;
    }
    case szdd::Status::kEndsEarly:
      std::snprintf(buf, sizeof buf, "data ends after %llu of the %lu bytes the header states",
                    static_cast<unsigned long long>(r.produced),
                    static_cast<unsigned long>(r.header.expanded_size));
      return buf;
    case szdd::Status::kLongerThanHeader:
      std::snprintf(buf, sizeof buf, "data continues past the %lu bytes the header states",
                    static_cast<unsigned long>(r.header.expanded_size));
      return buf;
    default:
      return szdd::Describe(r.status);
  }
}

int Expand(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fputs("upkit: expand: usage: upkit expand IN OUT\n", stderr);
    return 2;
  }
  const std::string& in_path = args[0];
  const std::string& out_path = args[1];
  std::string reason;
  File in = OpenInput(in_path, &reason);
  if (!in) {
    Fail("expand", in_path, reason);
    return 2;
  }
  PendingOutput out(out_path);
  if (!out.Open(&reason)) {
    Fail("expand", out_path, reason);
    return 1;
  }
  std::string write_error;
  szdd::StreamDecoder decoder(
      szdd::Policy::kStrict,
      [&](std::span<const uint8_t> bytes) { return out.Write(bytes, &write_error); }, kIoChunk);
  std::vector<uint8_t> chunk(kIoChunk);
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
    if (n > 0 && !decoder.Feed(std::span<const uint8_t>(chunk.data(), n))) break;
    if (n < chunk.size()) {
      if (std::ferror(in.get())) {
        Fail("expand", in_path, std::string("read failed: ") + std::strerror(errno));
        return 1;
      }
      break;
    }
  }
  const szdd::DecodeResult r = decoder.Finish();
  if (r.status == szdd::Status::kSinkFailed) {
    Fail("expand", out_path, write_error);
    return 1;
  }
  if (!r.accepted) {
    Fail("expand", in_path, Explain(r));
    return 1;
  }
  if (!out.Commit(&reason)) {
    Fail("expand", out_path, reason);
    return 1;
  }
  return 0;
}

int Compress(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fputs("upkit: compress: usage: upkit compress IN OUT\n", stderr);
    return 2;
  }
  const std::string& in_path = args[0];
  const std::string& out_path = args[1];
  std::string reason;
  File in = OpenInput(in_path, &reason);
  if (!in) {
    Fail("compress", in_path, reason);
    return 2;
  }
  std::vector<uint8_t> data;
  std::vector<uint8_t> chunk(kIoChunk);
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
    data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < chunk.size()) {
      if (std::ferror(in.get())) {
        Fail("compress", in_path, std::string("read failed: ") + std::strerror(errno));
        return 1;
      }
      break;
    }
  }
  in.reset();
  std::vector<uint8_t> packed;
  switch (szdd::Compress(data, &packed)) {
    case szdd::CompressStatus::kOk: break;
    case szdd::CompressStatus::kTooLarge:
      Fail("compress", in_path, "too large for SZDD (the limit is 4 GiB - 1 bytes)");
      return 1;
    case szdd::CompressStatus::kOutOfMemory:
      Fail("compress", in_path, "out of memory");
      return 1;
  }
  PendingOutput out(out_path);
  if (!out.Open(&reason) || !out.Write(packed, &reason) || !out.Commit(&reason)) {
    Fail("compress", out_path, reason);
    return 1;
  }
  return 0;
}

}  // namespace

int CmdExpand(const std::vector<std::string>& args) {
  try {
    return Expand(args);
  } catch (const std::bad_alloc&) {
    std::fputs("upkit: expand: out of memory\n", stderr);
    return 1;
  }
}

int CmdCompress(const std::vector<std::string>& args) {
  try {
    return Compress(args);
  } catch (const std::bad_alloc&) {
    std::fputs("upkit: compress: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace upkit
