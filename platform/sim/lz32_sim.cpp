/*
 * Implements the exports of the simulated LZ32.DLL as free functions over the current machine's
 * file system, and installs them. LZOpenFileA opens a machine file and returns a small integer
 * handle kept in the machine's lzHandles table. LZCopy streams a reading handle through the SZDD
 * decoder into a writing handle, and LZClose closes the file and frees the handle. InstallLz32
 * puts a file at Lz32Path and defines the exports under that same path; LoadLibraryA needs both.
 */
#include "platform/sim/lz32_sim.h"

#include <map>
#include <vector>

#include "platform/lz32.h"
#include "formats/szdd.h"
#include "platform/library.h"
#include "platform/sim/change_log.h"
#include "platform/sim/machine.h"

namespace platform::sim {

namespace {

// The library's error results.
constexpr long kLzErrorRead = -3;
constexpr long kLzErrorWrite = -4;
constexpr int kHfileError = -1;

// Handles live in the current machine, so each machine numbers its own.
std::map<int, LzOpenFile>& Table() { return Current().lzHandles; }

int UPD_WINAPI SimLzOpenFileA(char* name, platform::OfStruct* of, Word style) {
  Machine& m = Current();
  if (!name) return kHfileError;
  const bool create = (style & platform::kOfCreate) != 0;
  std::uintptr_t file = 0;
  const Dword rc = create ? m.files.Open(name, kGenericWrite, 0, kCreateAlways, kAttrNormal,
                                         m.clock.NowFileTime(), false, &file)
                          : m.files.Open(name, kGenericRead, kFileShareRead, kOpenExisting,
                                         kAttrNormal, m.clock.NowFileTime(), false, &file);
  // nErrCode gets the open's result only when no file came back; on success it is zero.
  if (of) of->nErrCode = static_cast<Word>(file ? 0 : rc);
  if (!file) return kHfileError;
  // A create whose result code is nonzero is not logged as a creation, though the file was opened.
  if (create && rc == 0) RecordFileChange(m, m.files.NodeOf(file)->path, {{"created", "1"}});
  auto& table = Table();
  // Takes the lowest free number from 1: with 1 and 3 open the next is 2. Handles are never below
  // 1, so none can equal kHfileError.
  int handle = 1;
  while (table.count(handle)) ++handle;
  table[handle] = LzOpenFile{file, create};
  return handle;
}

long UPD_WINAPI SimLzCopy(int source, int destination) {
  Machine& m = Current();
  auto& table = Table();
  // The system library reads nothing from a handle it does not know and
  // reports a copy of zero bytes, even when the destination is unusable.
  auto in = table.find(source);
  // A source opened for writing is treated like an unknown one and also copies zero bytes.
  if (in == table.end() || in->second.forWriting) return 0;
  auto out = table.find(destination);
  if (out == table.end() || !out->second.forWriting) return kLzErrorWrite;
  // A planned fault fails the copy as a read error before anything is read or written.
  if (m.faults.Check("LZCopy") != 0) return kLzErrorRead;
  long written = 0;
  bool writeFailed = false;
  formats::szdd::StreamDecoder decoder(
      formats::szdd::Policy::kSystemCompatible, [&](std::span<const std::uint8_t> piece) {
        Dword done = 0;
        if (m.files.Write(out->second.file, piece.data(), static_cast<Dword>(piece.size()), &done,
                          m.clock.NowFileTime()) != 0 ||
            done != piece.size()) {
          // writeFailed ends the read loop and makes the result kLzErrorWrite, whatever the
          // decoder reports.
          writeFailed = true;
          return false;
        }
        written += static_cast<long>(done);
        return true;
      });
  // The source is read and expanded piece by piece, as the library's
  // buffered reads do, so no copy of a whole payload is held.
  std::uint8_t chunk[65536];
  for (;;) {
    Dword got = 0;
    if (m.files.Read(in->second.file, chunk, sizeof chunk, &got, m.clock.NowFileTime()) != 0)
      return kLzErrorRead;
    // A read of zero bytes is the end of the source; a failed write stops further feeding.
    if (got == 0 || writeFailed) break;
    decoder.Feed(std::span<const std::uint8_t>(chunk, got));
  }
  const formats::szdd::DecodeResult result = decoder.Finish();
  // Finish runs in both cases, and a write failure outranks a rejected input.
  if (writeFailed) return kLzErrorWrite;
  if (!result.accepted) return kLzErrorRead;
  // written counts only bytes the destination took: two 4096-byte pieces give 8192.
  return written;
}

void UPD_WINAPI SimLzClose(int handle) {
  auto& table = Table();
  auto it = table.find(handle);
  // An unknown handle is ignored, so closing twice does nothing.
  if (it == table.end()) return;
  Current().files.Close(it->second.file);
  table.erase(it);
}

// Entry points the updater only looks up.
int UPD_WINAPI SimLzStart() { return 1; }
void UPD_WINAPI SimLzDone() {}
// Forwards to SimLzCopy, with the same handle checks and results.
long UPD_WINAPI SimCopyLzFile(int a, int b) { return SimLzCopy(a, b); }
// Like the system's: an SZDD file of another compression mode is refused
// with LZERROR_UNKNOWNALG; anything else is taken as it is.
int UPD_WINAPI SimLzInit(int handle) {
  Machine& m = Current();
  auto it = m.lzHandles.find(handle);
  // An unknown handle, or one whose file node is gone, is returned unchanged.
  if (it == m.lzHandles.end()) return handle;
  const FsNode* node = m.files.NodeOf(it->second.file);
  if (!node) return handle;
  formats::szdd::Header header;
  // The header is read from the node's whole data, not from the handle's read position.
  if (formats::szdd::ParseHeader(*node->data, &header) == formats::szdd::HeaderStatus::kUnknownMode)
    return -8;
  return handle;
}
int UPD_WINAPI SimGetExpandedNameA(char*, char*) { return 1; }
// Seek and Read always report a read error.
long UPD_WINAPI SimLzSeek(int, long, int) { return kLzErrorRead; }
int UPD_WINAPI SimLzRead(int, char*, int) { return kLzErrorRead; }

template <class F>
FarProc Export(F f) {
  // Casts each function pointer to FarProc; a caller must cast back to the same signature before
  // calling.
  return reinterpret_cast<FarProc>(f);
}

}  // namespace

std::string Lz32Path(const Machine& machine) { return machine.systemDirectory + "\\LZ32.DLL"; }

void InstallLz32(Machine& machine) {
  const std::string path = Lz32Path(machine);
  // The two bytes give LoadLibraryA a real file at the path, since AtPath refuses a path with no
  // file node even when a definition exists.
  machine.files.PutFile(path, {'M', 'Z'}, machine.clock.NowFileTime());
  machine.libraries.Define(path, {
                                     {"LZStart", Export(&SimLzStart)},
                                     {"LZDone", Export(&SimLzDone)},
                                     {"CopyLZFile", Export(&SimCopyLzFile)},
                                     {"LZCopy", Export(&SimLzCopy)},
                                     {"LZInit", Export(&SimLzInit)},
                                     {"GetExpandedNameA", Export(&SimGetExpandedNameA)},
                                     {"LZOpenFileA", Export(&SimLzOpenFileA)},
                                     {"LZSeek", Export(&SimLzSeek)},
                                     {"LZRead", Export(&SimLzRead)},
                                     {"LZClose", Export(&SimLzClose)},
                                 });
}

}  // namespace platform::sim
