#include "tools/upkit/pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "package/path_text.h"
#include "package/payload_resources.h"
#include "package/update_list.h"
#include "formats/szdd_encoder.h"
#include "tools/upkit/cp932.h"
#include "tools/upkit/ini_scan.h"
#include "tools/upkit/package_check.h"

namespace upkit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListSource = "uplist.ini";
constexpr const char* kHistorySource = "history.txt";
constexpr const char* kFilesFolder = "files";
constexpr const char* kListName = "UPLIST.INI";
constexpr const char* kHistoryName = "MSG.TXT";
constexpr const char* kRcName = "package.rc";
constexpr const char* kStampName = "package.stamp";
constexpr const char* kPartialSuffix = ".upkit-partial";

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;

// Returns the whole file, or nullopt.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

std::string_view WithoutBom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Converts a UTF-8 source text line by line; every line of the result ends
// in CR LF. Returns false with one error per line that cannot be converted.
bool ConvertLines(const std::string& file, std::string_view utf8, std::vector<std::string>* lines,
                  std::vector<std::string>* errors) {
  bool ok = true;
  int number = 0;
  for (std::string_view line : SplitLines(utf8)) {
    ++number;
    std::string converted;
    std::string why;
    if (line.find('\0') != std::string_view::npos) {
      errors->push_back(file + ": line " + std::to_string(number) + ": a zero byte, which would end the text there");
      ok = false;
    } else if (!formats::Utf8ToCp932Exact(line, &converted, &why)) {
      errors->push_back(file + ": line " + std::to_string(number) + ": " + why);
      ok = false;
    }
    lines->push_back(std::move(converted));
  }
  return ok;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The same text as the packed list, but UTF-8: host file names come from it,
// so that a name is looked up exactly as it is spelt in the source.
std::string JoinLf(std::string_view utf8) {
  std::string text;
  for (std::string_view line : SplitLines(utf8)) {
    text.append(line);
    text.push_back('\n');
  }
  return text;
}

// Returns the text after the last '\' of a UTF-8 path. In UTF-8 a '\' byte
// is always the character itself, so this is the name the updater takes
// from the path's Shift-JIS form, where a trail byte 0x5C does not count.
std::string Utf8FileName(std::string_view path) {
  const size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(slash + 1));
}

std::optional<uint32_t> Number(const IniDocument& doc, const std::string& section, const std::string& key) {
  std::optional<std::string> value = doc.Value(section, key);
  if (!value) return std::nullopt;
  return ParseListNumber(*value);
}

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

bool LooksLikePayloadFile(const std::string& name) {
  const std::string upper = Upper(name);
  return upper.size() >= 8 && upper.ends_with(".BIN") && upper.find_first_not_of("0123456789") == upper.size() - 4;
}

// One output file of the package folder.
struct Output {
  std::string name;
  std::string bytes;
};

// Writes outputs into out, each through a temporary neighbour, skipping
// those whose bytes are already there. Either every changed file is renamed
// into place or (on a write failure) none is and the temporaries are gone.
bool WriteOutputs(const fs::path& out, const std::vector<Output>& outputs, PackOutcome* outcome) {
  std::vector<std::pair<fs::path, fs::path>> pending;  // temporary, final
  auto discard = [&] {
    std::error_code ec;
    for (const auto& p : pending) fs::remove(p.first, ec);
  };
  for (const Output& o : outputs) {
    const fs::path final = out / o.name;
    if (std::optional<std::string> existing = ReadFile(final); existing && *existing == o.bytes) {
      ++outcome->unchanged;
      continue;
    }
    const fs::path temp = out / std::string(".").append(o.name).append(kPartialSuffix);
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    pending.emplace_back(temp, final);
    if (!f || !f.write(o.bytes.data(), static_cast<std::streamsize>(o.bytes.size())) || !f.flush()) {
      outcome->errors.push_back(temp.string() + ": cannot write");
      f.close();
      discard();
      return false;
    }
  }
  for (const auto& [temp, final] : pending) {
    std::error_code ec;
    fs::rename(temp, final, ec);
    if (ec) {
      outcome->errors.push_back(final.string() + ": cannot rename into place: " + ec.message());
      discard();
      return false;
    }
    ++outcome->written;
  }
  return true;
}

// Removes payload files the list no longer names and temporaries of an
// interrupted run.
void RemoveStale(const fs::path& out, const std::set<std::string>& keep, PackOutcome* outcome) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (const fs::directory_entry& e : fs::directory_iterator(out, ec)) {
    const std::string name = e.path().filename().string();
    const bool partial = name.starts_with(".") && name.ends_with(kPartialSuffix);
    if (partial || (LooksLikePayloadFile(name) && !keep.count(name))) stale.push_back(e.path());
  }
  for (const fs::path& p : stale) {
    std::error_code removeError;
    if (fs::remove(p, removeError)) ++outcome->removed;
  }
}

}  // namespace

bool LastWriteFileTime(const fs::path& file, uint64_t* fileTime) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDifference;
  if (seconds < 0) return false;
  *fileTime = static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100u;
  return true;
}

bool LoadPackageSource(const fs::path& dir, PackageSource* source, std::vector<std::string>* errors) {
  const size_t errorsBefore = errors->size();
  std::optional<std::string> listUtf8 = ReadFile(dir / kListSource);
  std::optional<std::string> historyUtf8 = ReadFile(dir / kHistorySource);
  if (!listUtf8) errors->push_back(std::string(kListSource) + ": missing or unreadable");
  if (!historyUtf8) errors->push_back(std::string(kHistorySource) + ": missing or unreadable");
  if (!listUtf8 || !historyUtf8) return false;

  std::vector<std::string> historyLines;
  ConvertLines(kHistorySource, WithoutBom(*historyUtf8), &historyLines, errors);
  source->history = JoinCrLf(historyLines);
  // A last line without a line end stays without one: the text is shown as
  // it was written.
  const std::string_view historyText = WithoutBom(*historyUtf8);
  if (!historyText.empty() && historyText.back() != '\n' && historyText.back() != '\r' && source->history.size() >= 2) {
    source->history.resize(source->history.size() - 2);
  }
  if (source->history.empty()) errors->push_back(std::string(kHistorySource) + ": empty (the updater would show nothing)");

  std::vector<std::string> lines;
  const std::string_view listText = WithoutBom(*listUtf8);
  if (!ConvertLines(kListSource, listText, &lines, errors)) return false;
  const IniDocument doc = ScanIni(JoinCrLf(lines));
  const IniDocument docUtf8 = ScanIni(JoinLf(listText));
  // Reported here, with the source's line numbers: the list as packed has
  // time lines added, which would move them.
  for (const IniIssue& issue : doc.issues) {
    errors->push_back(std::string(kListSource) + ": line " + std::to_string(issue.line) + ": " + issue.text);
  }
  if (!doc.issues.empty()) return false;

  const std::string list = kListSource;
  std::optional<uint32_t> groups = Number(doc, "General", "Group");
  if (!groups || *groups == 0 || *groups > static_cast<uint32_t>(package::kMostGroups)) {
    errors->push_back(list + ": [General] needs Group, a number of groups from 1 to " +
                      std::to_string(package::kMostGroups));
    return false;
  }
  std::map<int, std::vector<std::string>> insertAfter;  // line -> lines to add after it
  std::set<fs::path> used;
  for (uint32_t g = 0; g < *groups; ++g) {
    const std::string section = "Group" + std::to_string(g);
    std::optional<uint32_t> files = Number(doc, section, "Files");
    if (!files || *files > static_cast<uint32_t>(package::kMostFileEntries)) {
      errors->push_back(list + ": [" + section + "] needs Files, a number of files up to " +
                        std::to_string(package::kMostFileEntries));
      continue;
    }
    for (uint32_t j = 0; j < *files; ++j) {
      SourceEntry e;
      e.group = static_cast<int>(g);
      e.file = static_cast<int>(j);
      e.resource = Upper(package::PayloadResourceName(e.group, e.file));
      const std::string index = std::to_string(j);
      const std::string where = list + ": group " + std::to_string(g) + " file " + index + " (" + e.resource + ")";
      const IniSection* sectionUtf8 = docUtf8.Find(section);
      const IniKey* pathKey = sectionUtf8 ? sectionUtf8->Find("Path" + index) : nullptr;
      if (!pathKey || !pathKey->value) {
        errors->push_back(where + ": Path" + index + " missing");
        continue;
      }
      const std::string name = Utf8FileName(*pathKey->value);
      if (name.empty()) {
        errors->push_back(where + ": Path" + index + "=\"" + *pathKey->value + "\" gives no file name");
        continue;
      }
      // Checked on the name itself, not only by verify later: a name such as
      // "../x" must never reach a host path.
      if (!IsWindowsFileName(std::string(package::FileNameOfPath(doc.Value(section, "Path" + index).value_or(""))))) {
        errors->push_back(where + ": Path" + index + "=\"" + *pathKey->value +
                          "\" ends in a name Windows does not allow");
        continue;
      }
      e.relativePath = std::string(kFilesFolder) + "/group" + std::to_string(g) + "/" + name;
      e.hostPath = dir / kFilesFolder / ("group" + std::to_string(g)) / name;
      std::error_code ec;
      if (!fs::is_regular_file(e.hostPath, ec)) {
        std::string hint;
        for (const fs::directory_entry& other : fs::directory_iterator(e.hostPath.parent_path(), ec)) {
          if (EqualsAsciiNoCase(other.path().filename().string(), name)) {
            hint = " (there is " + other.path().filename().string() + "; names match in letter case)";
          }
        }
        errors->push_back(e.relativePath + ": missing, named by Path" + index + " of group " + std::to_string(g) + hint);
        continue;
      }
      used.insert(e.hostPath.lexically_normal());

      const std::optional<std::string> low = doc.Value(section, "PathTimeL" + index);
      const std::optional<std::string> high = doc.Value(section, "PathTimeH" + index);
      if (low.has_value() != high.has_value()) {
        errors->push_back(where + ": PathTimeL" + index + " and PathTimeH" + index + " come together or not at all");
      } else if (low && (!ParseListNumber(*low) || !ParseListNumber(*high))) {
        errors->push_back(where + ": PathTimeL" + index + "/PathTimeH" + index + " are no decimal numbers");
      } else if (!low) {
        uint64_t time = 0;
        if (!LastWriteFileTime(e.hostPath, &time)) {
          errors->push_back(e.relativePath + ": its last-write time cannot be read as a FILETIME");
          continue;
        }
        insertAfter[pathKey->line].push_back("PathTimeL" + index + "=" + std::to_string(time & 0xFFFFFFFFu));
        insertAfter[pathKey->line].push_back("PathTimeH" + index + "=" + std::to_string(time >> 32));
      }
      source->entries.push_back(std::move(e));
    }
  }

  // A file no entry names is most likely one the list forgot or misspells.
  std::error_code ec;
  const fs::path files = dir / kFilesFolder;
  if (fs::is_directory(files, ec)) {
    std::vector<std::string> strays;
    for (fs::recursive_directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      if (!used.count(it->path().lexically_normal())) {
        strays.push_back(it->path().lexically_relative(dir).generic_string());
      }
    }
    std::sort(strays.begin(), strays.end());
    for (const std::string& s : strays) errors->push_back(s + ": no list entry names this file");
  }

  source->list.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    source->list += lines[i] + "\r\n";
    auto it = insertAfter.find(static_cast<int>(i + 1));
    if (it != insertAfter.end())
      for (const std::string& added : it->second) source->list += added + "\r\n";
  }
  return errors->size() == errorsBefore;
}

std::string PackageRc(const fs::path& out, const std::vector<std::string>& names) {
  std::string rc =
      "// The FILES resources of the update package, made by upkit pack: do not edit.\n"
      "LANGUAGE 0x11, 0x1\n";
  for (const std::string& name : names) {
    rc += "\"" + name + "\" FILES \"" + (out / name).generic_string() + "\"\n";
    rc += "LANGUAGE 0x11, 0x1\n";
  }
  return rc;
}

bool PackPackage(const fs::path& sourceDir, const fs::path& outDir, const PackOptions& options,
                 PackOutcome* outcome) {
  try {
    std::error_code ec;
    const fs::path out = fs::absolute(outDir, ec).lexically_normal();
    const std::string outText = out.generic_string();
    for (char c : outText) {
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
        outcome->errors.push_back(outText + ": package.rc can only name a folder path of printable ASCII without '\"' and '\\'");
        return false;
      }
    }
    PackageSource source;
    if (!LoadPackageSource(sourceDir, &source, &outcome->errors)) return false;

    // Compress, largest files first so that the two workers finish together;
    // each result has its own slot, so the order of work changes nothing.
    const size_t total = source.entries.size();
    std::vector<std::string> packed(total);
    std::vector<uint64_t> plainSize(total, 0);
    std::vector<std::string> failure(total);
    std::vector<char> finished(total, 0);
    std::vector<size_t> order(total);
    for (size_t k = 0; k < total; ++k) {
      order[k] = k;
      plainSize[k] = fs::file_size(source.entries[k].hostPath, ec);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return plainSize[a] > plainSize[b]; });
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t n = next++; n < total; n = next++) {
        const size_t k = order[n];
        std::string result;
        std::string why;
        try {
          std::optional<std::string> bytes = ReadFile(source.entries[k].hostPath);
          if (!bytes) {
            why = "cannot be read";
          } else {
            plainSize[k] = bytes->size();
            std::vector<uint8_t> szdd;
            const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
            switch (formats::szdd::Compress(std::span<const uint8_t>(data, bytes->size()), &szdd)) {
              case formats::szdd::CompressStatus::kOk: result.assign(szdd.begin(), szdd.end()); break;
              case formats::szdd::CompressStatus::kTooLarge: why = "too large for SZDD (4 GiB - 1 bytes at most)"; break;
              case formats::szdd::CompressStatus::kOutOfMemory: why = "out of memory"; break;
            }
          }
        } catch (const std::bad_alloc&) {
          why = "out of memory";
        }
        std::lock_guard<std::mutex> lock(mutex);
        packed[k] = std::move(result);
        failure[k] = std::move(why);
        finished[k] = 1;
        changed.notify_all();
      }
    };
    // The workers compress; this thread reports in list order as results
    // arrive.
    const size_t jobs = static_cast<size_t>(std::clamp(options.jobs, 1, 16));
    std::vector<std::thread> workers;
    try {
      for (size_t i = 0; i < jobs && i < total; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
      if (workers.empty()) work();  // no thread to be had: do it here
    }
    for (size_t k = 0; k < total; ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return finished[k] != 0; });
      }
      if (!failure[k].empty()) {
        outcome->errors.push_back(source.entries[k].relativePath + ": " + failure[k]);
        continue;
      }
      outcome->bytesIn += plainSize[k];
      outcome->bytesOut += packed[k].size();
      if (options.progress) {
        PackProgress p;
        p.done = static_cast<int>(k + 1);
        p.total = static_cast<int>(total);
        p.entry = &source.entries[k];
        p.bytesIn = plainSize[k];
        p.bytesOut = packed[k].size();
        options.progress(p);
      }
    }
    for (std::thread& t : workers) t.join();
    if (!outcome->errors.empty()) return false;

    std::vector<Output> outputs;
    outputs.push_back({kListName, source.list});
    outputs.push_back({kHistoryName, source.history});
    for (size_t k = 0; k < total; ++k) outputs.push_back({source.entries[k].resource, std::move(packed[k])});

    PackageContents contents;
    for (const Output& o : outputs) {
      contents.Add(o.name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(o.bytes.data()), o.bytes.size()));
    }
    const CheckReport report = CheckPackage(contents);
    for (const std::string& f : report.findings) outcome->errors.push_back(f);
    if (!report.clean()) return false;

    std::vector<std::string> names;
    std::set<std::string> keep;
    std::string stamp = "upkit pack: " + std::to_string(outputs.size()) + " resources\n";
    for (const Output& o : outputs) {
      names.push_back(o.name);
      keep.insert(o.name);
      char line[96];
      std::snprintf(line, sizeof line, " %zu %016llx\n", o.bytes.size(),
                    static_cast<unsigned long long>(Fnv1a64(o.bytes)));
      stamp += o.name + line;
    }
    outputs.push_back({kRcName, PackageRc(out, names)});
    // Last, so that a build never sees a new stamp before the files it stands for.
    outputs.push_back({kStampName, stamp});

    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
      outcome->errors.push_back(outText + ": not a folder");
      return false;
    }
    fs::create_directories(out, ec);
    if (ec) {
      outcome->errors.push_back(outText + ": cannot create: " + ec.message());
      return false;
    }
    if (!WriteOutputs(out, outputs, outcome)) return false;
    RemoveStale(out, keep, outcome);
    return true;
  } catch (const std::bad_alloc&) {
    outcome->errors.push_back("out of memory");
    return false;
  } catch (const fs::filesystem_error& e) {
    outcome->errors.push_back(e.what());
    return false;
  }
}

}  // namespace upkit
