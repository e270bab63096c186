// Packs a directory tree into a "bfs1" archive for the benchmark, streaming file data so
// that archives of gigabytes need little memory:
//   quarnex_bench_pack SOURCE_DIR OUTPUT.bfs stored|zlib [LEVEL]
// Every regular file below SOURCE_DIR becomes one entry, its directory name the path of its
// folder relative to SOURCE_DIR (files directly in SOURCE_DIR are not packed).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/archive_writer.h"

namespace fs = std::filesystem;
using quarnex::testing::ArchivePlan;
using quarnex::testing::Bytes;
using quarnex::testing::RecordPlan;

namespace {

Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes content(static_cast<std::size_t>(fs::file_size(path)));
  in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
  return content;
}

void copyInto(std::ofstream& out, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    out.write(buffer.data(), in.gcount());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR OUTPUT.bfs stored|zlib [LEVEL]\n", argv[0]);
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path output = argv[2];
  const bool deflate = std::string(argv[3]) == "zlib";
  const int level = argc > 4 ? std::stoi(argv[4]) : 6;

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (entry.is_regular_file() && !entry.is_symlink() && entry.path().parent_path() != source) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());

  ArchivePlan plan;
  quarnex::testing::NameIndex names;

  // Pass 1: compressed data goes to a side file while the records are collected.
  const fs::path dataFile = output.string() + ".data";
  std::uint64_t dataSize = 0;
  {
    std::ofstream data(dataFile, std::ios::binary | std::ios::trunc);
    for (const fs::path& file : files) {
      RecordPlan record;
      record.method = deflate ? quarnex::testing::DEFLATED : quarnex::testing::STORED;
      record.dirNameIndex = names.indexOf(fs::relative(file.parent_path(), source).string());
      record.fileNameIndex = names.indexOf(file.filename().string());
      record.declaredSize = static_cast<std::int32_t>(fs::file_size(file));
      std::uint64_t stored = fs::file_size(file);
      if (deflate) {
        const Bytes compressed = quarnex::testing::zlibCompress(readAll(file), level);
        data.write(reinterpret_cast<const char*>(compressed.data()),
                   static_cast<std::streamsize>(compressed.size()));
        stored = compressed.size();
      }
      record.dataOffset = static_cast<std::uint32_t>(dataSize);  // made absolute below
      record.storedSize = static_cast<std::uint32_t>(stored);
      dataSize += stored;
      plan.records.push_back(record);
    }
  }
  plan.setNames(names.names());
  plan.blobs.push_back({});
  const std::uint64_t dataStart = plan.dataAreaOffset();
  if (dataStart + dataSize > 0xFFFFFFFFULL) throw std::runtime_error("archive over 4 GiB");
  for (RecordPlan& record : plan.records) {
    record.dataOffset = static_cast<std::uint32_t>(dataStart + *record.dataOffset);
  }

  // Pass 2: the tables, then the data.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  const Bytes tables = plan.serialize();
  out.write(reinterpret_cast<const char*>(tables.data()),
            static_cast<std::streamsize>(tables.size()));
  if (deflate) {
    copyInto(out, dataFile);
  } else {
    for (const fs::path& file : files) copyInto(out, file);
  }
  fs::remove(dataFile);
  std::printf("%s: %zu files, %llu bytes of entry data\n", output.string().c_str(), files.size(),
              static_cast<unsigned long long>(dataSize));
  return out.good() ? 0 : 1;
}
